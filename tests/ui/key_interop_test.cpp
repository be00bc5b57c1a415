// Keys travel between Zembra and rnp, an OpenPGP implementation that shares no code with GnuPG,
// through the window's own buttons: what Zembra exports rnp reads and encrypts to, and keys rnp
// made are imported by Zembra, listed, and encrypted to for rnp to decrypt.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/gui/scripted_dialogs.h"
#include "tests/support/key_ring.h"
#include "tests/ui/window_actions.h"
#include "zembra/ui/key_resource_ids.h"

namespace {

constexpr const char* kRnpPassword = "rnp side";
const std::string kMessage =
    "Gr\xc3\xbc\xc3\x9f"
    "e von Zembra nach rnp\n";

class KeyInterop : public KeyRingTest {
 protected:
  KeyRingOptions keyRingOptions() const override { return {.keys = {"alice", "secret"}}; }

  void SetUp() override {
    KeyRingTest::SetUp();
    ring().setPassphrase(kSecretPassphrase);
    m_rnpHome = ring().path("rnp");
    mkdir(m_rnpHome.c_str(), 0700);
  }

  ProcessResult Rnp(const std::string& tool, std::vector<std::string> args,
                    const std::string& input = {}) {
    args.insert(args.begin(), {tool, "--homedir", m_rnpHome, "--notty"});
    return RunProcess(args, input);
  }
  // A key pair made by rnp, protected with kRnpPassword; its primary fingerprint.
  std::string RnpKey(const std::string& userId, bool curve) {
    std::vector<std::string> args{"--generate-key", "--userid", userId, "--password", kRnpPassword};
    if (curve) args.push_back("--expert");
    const ProcessResult made = Rnp("rnpkeys", args, curve ? "22\n" : "");  // 22: EdDSA + x25519
    EXPECT_EQ(made.exitCode, 0) << made;
    const ProcessResult listed = Rnp("rnpkeys", {"--list-keys", userId});
    const std::size_t line = listed.out.find("\n      ");
    EXPECT_NE(line, std::string::npos) << listed;
    std::string fpr = listed.out.substr(line + 7, 40);
    for (char& c : fpr) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return fpr;
  }

  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = ring().path(name);
    WriteFile(path, content);
    return path;
  }

  ScriptedDialogs m_dialogs;
  std::string m_rnpHome;
};

std::string ImportLog(const std::string& path, int considered, int imported) {
  return "Importing keys from \"" + path + "\"\nConsidered keys: " + std::to_string(considered) +
         "\nImported keys: " + std::to_string(imported) + "\n";
}

int RowOfKey(WindowProbe& w, const std::string& fingerprint) {
  const std::vector<std::string> ids = RowKeyIds(w);
  for (std::size_t row = 0; row < ids.size(); ++row) {
    if (fingerprint.ends_with(ids[row])) return static_cast<int>(row);
  }
  return -1;
}

}  // namespace

TEST_F(KeyInterop, KeysMadeByRnpAreImportedListedAndEncryptedToForRnp) {
  const std::string rsa = RnpKey("Rana <rana@example.net>", false);
  const std::string curve = RnpKey("Eddie <eddie@example.net>", true);
  // Both public keys in one file, as rnp writes them.
  std::string both;
  for (const std::string& fpr : {rsa, curve}) {
    const ProcessResult exported = Rnp("rnpkeys", {"--export-key", fpr});
    ASSERT_EQ(exported.exitCode, 0) << exported;
    ASSERT_TRUE(exported.out.starts_with("-----BEGIN PGP PUBLIC KEY BLOCK-----")) << exported;
    both += exported.out;
  }
  const std::string keys = Write("rnp-keys.asc", both);

  const std::string plain = Write("letter.txt", kMessage);
  m_dialogs.answerOpen({keys});
  m_dialogs.answerOpen({plain});
  WindowProbe w(nullptr, cmdNone);
  w.then([&](WindowProbe& p) {
    ClickButton(p, IDC_IMPORT_KEYS);
    EXPECT_EQ(LogText(p), ImportLog(keys, 2, 2));
    ASSERT_EQ(RowCount(p), 4);
    const int rsaRow = RowOfKey(p, rsa), curveRow = RowOfKey(p, curve);
    ASSERT_GE(rsaRow, 2);
    ASSERT_GE(curveRow, 2);
    EXPECT_EQ(CellText(p, rsaRow, 5), "Rana <rana@example.net>");
    EXPECT_EQ(CellText(p, curveRow, 5), "Eddie <eddie@example.net>");

    SetWindowText(p.item(IDC_LOG), "");
    ClickRow(p, rsaRow);
    CtrlClickRow(p, curveRow);
    ClickButton(p, IDC_ENCRYPT);
    EXPECT_EQ(LogText(p), "Encrypting \"" + plain + "\"...\nDone.\n");
    PressEscape(p);
  });
  EXPECT_EQ(w.DoModal(), IDCANCEL);

  // Each of the two rnp keys opens the message on its own.
  for (const std::string& fpr : {rsa, curve}) {
    SCOPED_TRACE(fpr);
    const ProcessResult secret = Rnp("rnpkeys", {"--export-key", "--secret", fpr});
    ASSERT_EQ(secret.exitCode, 0) << secret;
    TempFolder alone;
    const std::string key = alone.path("key.asc"), out = alone.path("letter.txt");
    WriteFile(key, secret.out);
    const ProcessResult imported =
        RunProcess({"rnpkeys", "--homedir", alone.path(), "--notty", "--import", key});
    ASSERT_EQ(imported.exitCode, 0) << imported;
    const ProcessResult decrypted =
        RunProcess({"rnp", "--homedir", alone.path(), "--notty", "--password", kRnpPassword,
                    "--decrypt", plain + ".gpg", "--output", out});
    ASSERT_EQ(decrypted.exitCode, 0) << decrypted;
    EXPECT_EQ(ReadFile(out), kMessage);
  }
}

TEST_F(KeyInterop, KeysExportedByZembraAreReadByRnp) {
  const std::string fpr = ring().fingerprint("secret");
  const std::string publicAscii = ring().path("secret-public.asc");
  const std::string publicBinary = ring().path("secret-public.gpg");
  const std::string secretAscii = ring().path("secret-secret.asc");
  m_dialogs.answerSave(publicAscii);
  m_dialogs.answerSave(publicBinary, [](HWND panel) { ClickControl(panel, IDC_FORMAT_BINARY); });
  m_dialogs.answerSave(secretAscii, [](HWND panel) {
    ClickControl(panel, IDC_EXPORT_SECRET);
    ClickControl(panel, IDC_FORMAT_ASCII);
  });
  WindowProbe w(nullptr, cmdNone);
  w.then([&](WindowProbe& p) {
    const int row = RowOfKey(p, fpr);
    ASSERT_GE(row, 0);
    ClickRow(p, row);
    for (int i = 0; i < 3; ++i) ClickButton(p, IDC_EXPORT_KEYS);
    EXPECT_EQ(LogText(p), "Exporting key(s) to \"" + publicAscii +
                              "\"\nDone.\n"
                              "Exporting key(s) to \"" +
                              publicBinary +
                              "\"\nDone.\n"
                              "Exporting key(s) to \"" +
                              secretAscii + "\"\nDone.\n");
    PressEscape(p);
  });
  EXPECT_EQ(w.DoModal(), IDCANCEL);
  EXPECT_TRUE(ReadFile(publicAscii).starts_with("-----BEGIN PGP PUBLIC KEY BLOCK-----"));
  EXPECT_EQ(ReadFile(publicBinary).find("-----BEGIN"), std::string::npos);
  EXPECT_TRUE(ReadFile(secretAscii).starts_with("-----BEGIN PGP PRIVATE KEY BLOCK-----"));
  // The secret part left the agent only after GnuPG's own passphrase prompt.
  EXPECT_NE(ring().pinentryLog().find("GETPIN"), std::string::npos) << ring().pinentryLog();

  // rnp encrypts to each public export; Zembra's Decrypt button opens what it wrote.
  std::vector<std::string> messages;
  for (const std::string& file : {publicAscii, publicBinary}) {
    SCOPED_TRACE(file);
    TempFolder rnp;
    const ProcessResult imported =
        RunProcess({"rnpkeys", "--homedir", rnp.path(), "--notty", "--import", file});
    ASSERT_EQ(imported.exitCode, 0) << imported;
    const std::string plain = Write("to-zembra-" + std::to_string(messages.size()), kMessage);
    const ProcessResult encrypted =
        RunProcess({"rnp", "--homedir", rnp.path(), "--notty", "--encrypt", "-r", fpr, plain,
                    "--output", plain + ".gpg"});
    ASSERT_EQ(encrypted.exitCode, 0) << encrypted;
    std::filesystem::remove(plain);
    messages.push_back(plain + ".gpg");
  }
  FileList files = messages;
  WindowProbe decrypting(&files, cmdNone);
  decrypting.then([&](WindowProbe& p) {
    ClickRow(p, 0);
    ClickButton(p, IDC_DECRYPT);
    EXPECT_EQ(LogText(p), "Decrypting \"" + messages[0] + "\"...\nDone.\nDecrypting \"" +
                              messages[1] + "\"...\nDone.\n");
    PressEscape(p);
  });
  EXPECT_EQ(decrypting.DoModal(), IDCANCEL);
  for (const std::string& message : messages) {
    EXPECT_EQ(ReadFile(message.substr(0, message.size() - 4)), kMessage);
  }

  // The secret export carries the key under its passphrase: rnp decrypts with it, not without.
  const ProcessResult imported = Rnp("rnpkeys", {"--import", secretAscii});
  ASSERT_EQ(imported.exitCode, 0) << imported;
  const std::string plain = Write("to-rnp.txt", kMessage);
  const ProcessResult encrypted =
      ring().gpg({"--trust-model", "always", "-r", fpr, "-o", plain + ".gpg", "-e", plain});
  ASSERT_EQ(encrypted.exitCode, 0) << encrypted;
  const ProcessResult refused = Rnp("rnp", {"--password", "not the passphrase", "--decrypt",
                                            plain + ".gpg", "--output", ring().path("wrong")});
  EXPECT_NE(refused.exitCode, 0) << refused;
  const ProcessResult decrypted = Rnp("rnp", {"--password", kSecretPassphrase, "--decrypt",
                                              plain + ".gpg", "--output", ring().path("right")});
  ASSERT_EQ(decrypted.exitCode, 0) << decrypted;
  EXPECT_EQ(ReadFile(ring().path("right")), kMessage);
}
