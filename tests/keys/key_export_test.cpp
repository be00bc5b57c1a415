// Exporting keys to a file: formats and scopes, the file's permissions, and what a failed export
// leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"
#include "zembra/keys/key_export.h"
#include "zembra/keys/key_list.h"

namespace {

class KeyExport : public KeyRingTest {
 protected:
  KeyRingOptions keyRingOptions() const override { return {.keys = {"alice", "bob", "secret"}}; }

  // Exports the named keys without a window; returns the log.
  std::string Export(const std::vector<std::string>& names, const std::string& path, bool secret,
                     bool binary, ExportOutcome* outcome = nullptr) {
    LogCapture log;
    GpgmeContext ctx = OpenEngineContext();
    std::vector<CKeyHandle> handles;
    std::vector<gpgme_key_t> keys;
    for (const std::string& name : names) {
      gpgme_key_t key = nullptr;
      EXPECT_EQ(gpgme_get_key(ctx.get(), ring().fingerprint(name).c_str(), &key, 0), 0u);
      if (key == nullptr) return log.text();
      handles.push_back(CKeyHandle::Adopt(key));
      keys.push_back(key);
    }
    CKeyArray list(keys);
    ExportOutcome result = ExportKeys(ctx.get(), path, list.keys(), secret, binary);
    if (outcome) *outcome = result;
    return log.text();
  }
  // The fingerprints of the primary keys a file holds, as gpg reads it without importing.
  std::vector<std::string> KeysIn(const std::string& path) {
    const ProcessResult shown =
        ring().gpg({"--with-colons", "--import-options", "show-only", "--import", path});
    std::vector<std::string> fingerprints;
    bool primary = false;
    std::istringstream lines(shown.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("pub:") || line.starts_with("sec:")) primary = true;
      if (line.starts_with("sub:") || line.starts_with("ssb:")) primary = false;
      if (line.starts_with("fpr:") && primary) {
        fingerprints.push_back(line.substr(12, 40));  // "fpr:::::::::" then the fingerprint
        primary = false;
      }
    }
    return fingerprints;
  }
  std::string Expected(const std::string& path) {
    return "Exporting key(s) to \"" + path + "\"\nDone.\n";
  }
  static mode_t Mode(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 0777;
  }
};

// The umask of the process while it lives.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : m_saved(umask(mask)) {}
  ~ScopedUmask() { umask(m_saved); }

 private:
  mode_t m_saved;
};

}  // namespace

TEST_F(KeyExport, TwoPublicKeysAsciiArmored) {
  const std::string path = ring().path("two.asc");
  EXPECT_EQ(Export({"alice", "bob"}, path, false, false), Expected(path));
  EXPECT_TRUE(ReadFile(path).starts_with("-----BEGIN PGP PUBLIC KEY BLOCK-----"));
  EXPECT_EQ(KeysIn(path),
            (std::vector<std::string>{ring().fingerprint("alice"), ring().fingerprint("bob")}));
}

TEST_F(KeyExport, BinaryHasNoArmor) {
  const std::string path = ring().path("alice.gpg");
  EXPECT_EQ(Export({"alice"}, path, false, true), Expected(path));
  const std::string data = ReadFile(path);
  ASSERT_FALSE(data.empty());
  EXPECT_NE(static_cast<unsigned char>(data[0]) & 0x80, 0);  // an OpenPGP packet tag
  EXPECT_EQ(data.find("-----BEGIN"), std::string::npos);
  EXPECT_EQ(KeysIn(path), (std::vector<std::string>{ring().fingerprint("alice")}));
}

TEST_F(KeyExport, ALongerFileIsReplacedByTheExportAlone) {
  const std::string path = ring().path("old.asc");
  WriteFile(path, std::string(200000, 'x'));
  EXPECT_EQ(Export({"bob"}, path, false, false), Expected(path));
  const std::string data = ReadFile(path);
  EXPECT_LT(data.size(), 20000u);
  EXPECT_EQ(data.find("xxxxxxxx"), std::string::npos);
  EXPECT_TRUE(data.ends_with("-----END PGP PUBLIC KEY BLOCK-----\n"));
  EXPECT_EQ(KeysIn(path), (std::vector<std::string>{ring().fingerprint("bob")}));
}

// The secret key asks GnuPG's pinentry for its passphrase; the file is the owner's alone even
// under a umask that lets everyone read, and even where it replaces a readable file.
TEST_F(KeyExport, ASecretKeyExportIsReadableByItsOwnerAlone) {
  ring().setPassphrase(kSecretPassphrase);
  ScopedUmask openToAll(0);
  const std::string fresh = ring().path("secret.asc");
  EXPECT_EQ(Export({"secret"}, fresh, true, false), Expected(fresh));
  EXPECT_EQ(Mode(fresh), 0600u);
  EXPECT_TRUE(ReadFile(fresh).starts_with("-----BEGIN PGP PRIVATE KEY BLOCK-----"));
  EXPECT_NE(ring().pinentryLog().find("GETPIN"), std::string::npos);

  const std::string replaced = ring().path("readable.asc");
  WriteFile(replaced, "old");
  chmod(replaced.c_str(), 0644);
  EXPECT_EQ(Export({"alice"}, replaced, true, true), Expected(replaced));
  EXPECT_EQ(Mode(replaced), 0600u);
  // A public export keeps the ordinary permissions.
  const std::string open = ring().path("public.asc");
  EXPECT_EQ(Export({"alice"}, open, false, false), Expected(open));
  EXPECT_EQ(Mode(open), 0666u);
}

// The pinentry cancels: the engine fails, and neither a partial file nor a damaged old one stays.
TEST_F(KeyExport, AFailedExportLeavesNoFileAndTheOldFileIntact) {
  ring().setPassphrase(std::nullopt);
  const std::vector<std::string> before = FolderNames(ring().folder());
  const std::string fresh = ring().path("new.asc");
  ExportOutcome outcome;
  std::string log = Export({"secret"}, fresh, true, false, &outcome);
  EXPECT_FALSE(outcome.written()) << outcome;
  EXPECT_TRUE(log.starts_with("Exporting key(s) to \"" + fresh + "\"\nError: ")) << log;
  EXPECT_EQ(log.find("Done."), std::string::npos) << log;
  EXPECT_FALSE(Exists(fresh));

  const std::string existing = ring().path("keep.asc");
  WriteFile(existing, "the old export");
  log = Export({"secret"}, existing, true, false, &outcome);
  EXPECT_FALSE(outcome.written()) << outcome;
  EXPECT_EQ(ReadFile(existing), "the old export");
  std::vector<std::string> after = FolderNames(ring().folder());
  std::erase(after, "keep.asc");
  EXPECT_EQ(after, before);  // no temporary left beside it
}

TEST_F(KeyExport, AnOutputThatCannotBeCreatedIsReportedWithItsReason) {
  ExportOutcome outcome;
  const std::string path = ring().path("missing/folder/out.asc");
  EXPECT_EQ(Export({"alice"}, path, false, false, &outcome),
            "Error: cannot create \"" + path + "\": No such file or directory\n");
  EXPECT_FALSE(outcome.opened) << outcome;
}
