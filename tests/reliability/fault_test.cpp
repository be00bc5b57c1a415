// Faults in the middle of the window-free file operations: the engine's gpg or the agent killed
// while a file streams through, the GnuPG home missing, unreadable or read-only, and the input
// shrinking, growing, replaced or removed while it is read, inputs that are not files, and file
// systems without unnamed files or without /proc. After each, the folder holds what it held
// before (or a complete, correct output), and the log says what happened.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>
#include <QTimer>

#include "platform/core/files.h"
#include "platform/gui/clipboard.h"
#include "tests/support/file_system_shim.h"
#include "tests/support/gpg_processes.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_env.h"
#include "zembra/keys/key_export.h"
#include "zembra/keys/key_import.h"
#include "zembra/operations/clipboard_operations.h"
#include "zembra/operations/file_signing.h"

namespace fs = std::filesystem;

namespace {

// Runs body in a child process and returns what it wrote; the child's own view of the system
// (another user, another mount namespace) ends with it.
std::string InChild(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string text = body();
    WriteFd(fds[1], text.data(), text.size());
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += "\n(child ended abnormally)";
  return text;
}

class Faults : public KeyRingTest {
 protected:
  KeyRingOptions keyRingOptions() const override { return {.keys = {"alice"}}; }

  void SetUp() override {
    KeyRingTest::SetUp();
    m_ctx = OpenEngineContext();
    ASSERT_EQ(gpgme_get_key(m_ctx.get(), ring().fingerprint("alice").c_str(), &m_alice, 0), 0);
  }
  void TearDown() override {
    gpgme_key_unref(m_alice);
    m_ctx.reset();
    KeyRingTest::TearDown();
  }

  // The plaintext encrypted by gpg itself to alice, as name.gpg in the folder.
  std::string Encrypted(const std::string& name, const std::string& plaintext) {
    const std::string plain = m_folder.path(name);
    WriteFile(plain, plaintext);
    const ProcessResult r =
        ring().gpg({"--trust-model", "always", "-z", "0", "-r", ring().fingerprint("alice"), "-o",
                    plain + ".gpg", "-e", plain});
    EXPECT_EQ(r.exitCode, 0) << r;
    fs::remove(plain);
    return plain + ".gpg";
  }

  // Runs the sink's action once, when the progress first reaches the position.
  static ProgressSink AtPosition(int position, std::function<void()> action) {
    auto done = std::make_shared<bool>(false);
    return [=](int pos) {
      if (!*done && pos >= position) {
        *done = true;
        action();
      }
    };
  }

  gpgme_key_t* Recipients() {
    m_recipients[0] = m_alice;
    return m_recipients;
  }

  TempFolder m_folder;
  GpgmeContext m_ctx;
  gpgme_key_t m_alice = nullptr;
  gpgme_key_t m_recipients[2] = {nullptr, nullptr};
};

constexpr std::size_t kBig = 24u << 20;

// Raw deflate of the bytes, flushed so that the next piece starts afresh: the same bytes then
// always give the same piece, which can be repeated.
std::string DeflatedPiece(const std::string& bytes, int flush) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_NE(deflate(&z, flush), Z_STREAM_ERROR);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

// An OpenPGP compressed packet (ZIP) whose literal data is `gib` GiB of zeros, about a thousandth
// of that on disk. Both packets have the old format's indeterminate length, so everything after
// the literal header is zeros and one deflated piece of zeros serves over and over.
std::string CompressedZeros(int gib) {
  std::string packet = "\xa3\x01";  // compressed data, to its end; algorithm 1 (ZIP)
  // Literal data to the end of the compressed data: binary, no name, time 0.
  packet += DeflatedPiece(std::string("\xaf"
                                      "b\0\0\0\0\0",
                                      7),
                          Z_FULL_FLUSH);
  const std::string zeros = DeflatedPiece(std::string(64u << 20, '\0'), Z_FULL_FLUSH);
  for (int i = 0; i < gib * 16; ++i) packet += zeros;
  packet += DeflatedPiece({}, Z_FINISH);
  return packet;
}

}  // namespace

TEST_F(Faults, GpgKilledDuringDecryptionLeavesNoPlaintextAndSaysSo) {
  const std::string input = Encrypted("big.bin", RandomBytes(kBig));
  int killed = 0;
  LogCapture log;
  const Outcome outcome = DecryptFile(m_ctx.get(), input, AtPosition(300, [&] {
                                        for (int pid : GpgWorkingOn(ring().home()))
                                          killed += kill(pid, SIGKILL) == 0;
                                      }));
  EXPECT_EQ(killed, 1);
  EXPECT_FALSE(outcome.written()) << outcome;
  EXPECT_EQ(FolderNames(m_folder.path()), std::vector<std::string>{"big.bin.gpg"});
  EXPECT_NE(log.text().find("Error: "), std::string::npos) << log.text();
  EXPECT_EQ(log.text().find("Done."), std::string::npos) << log.text();
  // The next operation starts a new engine and works.
  log.take();
  EXPECT_TRUE(DecryptFile(m_ctx.get(), input).written()) << log.text();
  EXPECT_EQ(ReadFile(m_folder.path("big.bin")), RandomBytes(kBig));
}

// gpg dies while input is still to be fed to it: the pipe to it reports an error, never
// readiness, and the operation must end there rather than wait on it for ever, and must not take
// the silence of a dead gpg for success.
TEST_F(Faults, GpgKilledDuringEncryptionOrSigningKeepsTheEarlierOutput) {
  const std::string plain = m_folder.path("big.bin");
  WriteFile(plain, RandomBytes(kBig));
  for (const bool sign : {false, true}) {
    const std::string output = plain + (sign ? ".signed.gpg" : ".gpg");
    WriteFile(output, "the earlier output");
    int killed = 0;
    LogCapture log;
    const ProgressSink killer = AtPosition(300, [&] {
      for (int pid : GpgWorkingOn(ring().home())) killed += kill(pid, SIGKILL) == 0;
    });
    const Outcome outcome = sign ? SignFile(m_ctx.get(), plain, killer)
                                 : EncryptFile(m_ctx.get(), plain, Recipients(), killer);
    EXPECT_EQ(killed, 1) << "sign " << sign;
    EXPECT_FALSE(outcome.written()) << outcome;
    EXPECT_TRUE(ReadFile(output) == "the earlier output") << "sign " << sign;
    EXPECT_EQ(FolderNames(m_folder.path()),
              (std::vector<std::string>{"big.bin", fs::path(output).filename().string()}));
    // The engine reports a signature that never came; an encryption's end it does not check.
    EXPECT_EQ(log.text(), sign ? "Signing \"" + plain + "\"...\nError: General error\n"
                               : "Encrypting \"" + plain +
                                     "\"...\nError: the engine stopped before \"" + plain +
                                     "\" was done; nothing was written\n");
    fs::remove(output);
  }
}

TEST_F(Faults, GpgKilledDuringAKeyImportSaysTheImportStopped) {
  const ProcessResult unpacked = RunProcess({"xz", "-dc", TestKeyFolder() + "/ring1000.pgp.xz"});
  ASSERT_EQ(unpacked.exitCode, 0) << unpacked;
  const std::string path = m_folder.path("ring1000.pgp");
  WriteFile(path, unpacked.out);
  int killed = 0;
  LogCapture log;
  const ImportOutcome outcome = ImportKeyFile(m_ctx.get(), path, AtPosition(300, [&] {
                                                for (int pid : GpgWorkingOn(ring().home()))
                                                  killed += kill(pid, SIGKILL) == 0;
                                              }));
  EXPECT_EQ(killed, 1);
  EXPECT_FALSE(outcome.ok()) << outcome;
  // Usually the engine's silence says it; when gpg dies as it starts, GPGME itself may fail first.
  const std::string start = "Importing keys from \"" + path + "\"\nError: ";
  EXPECT_TRUE(log.text().starts_with(start)) << log.text();
  EXPECT_EQ(log.text().find("Considered keys"), std::string::npos) << log.text();
  // The ring is still usable: the next import finds what the stopped one left (a gpg killed
  // between the renames of its key box left no box; the import puts its update in place first).
  log.take();
  const ImportOutcome again = ImportKeyFile(m_ctx.get(), path);
  EXPECT_TRUE(again.ok()) << again << log.text();
  EXPECT_EQ(again.considered, 1000) << again;
}

TEST_F(Faults, GpgKilledDuringAKeyExportKeepsTheEarlierFile) {
  const ProcessResult unpacked = RunProcess({"xz", "-dc", TestKeyFolder() + "/ring1000.pgp.xz"});
  ASSERT_EQ(unpacked.exitCode, 0) << unpacked;
  ASSERT_EQ(ring().gpg({"--import"}, unpacked.out).exitCode, 0);
  std::vector<gpgme_key_t> keys;
  ASSERT_EQ(gpgme_op_keylist_start(m_ctx.get(), nullptr, 0), 0);
  for (gpgme_key_t key = nullptr; gpgme_op_keylist_next(m_ctx.get(), &key) == 0;)
    keys.push_back(key);
  gpgme_op_keylist_end(m_ctx.get());
  ASSERT_EQ(keys.size(), 1001u);
  keys.push_back(nullptr);
  const std::string path = m_folder.path("keys.asc");
  WriteFile(path, "the earlier export");
  // Nothing reports the export's progress: the gpg at work on it is killed as soon as it is seen.
  // The watch lasts as long as the export, not a number of looks: on a loaded machine gpg may
  // start later than any fixed number of looks at /proc takes.
  std::atomic<int> killed = 0;
  std::atomic<bool> returned = false;
  std::thread killer([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (killed == 0 && !returned && std::chrono::steady_clock::now() < deadline) {
      const std::vector<int> pids = GpgWorkingOn(ring().home());
      for (int pid : pids) killed += kill(pid, SIGKILL) == 0;
    }
  });
  LogCapture log;
  const ExportOutcome outcome = ExportKeys(m_ctx.get(), path, keys.data(), false, false);
  returned = true;
  killer.join();
  for (gpgme_key_t key : keys)
    if (key) gpgme_key_unref(key);
  EXPECT_EQ(killed, 1);
  EXPECT_FALSE(outcome.written()) << outcome;
  EXPECT_TRUE(ReadFile(path) == "the earlier export");
  EXPECT_EQ(FolderNames(m_folder.path()), std::vector<std::string>{"keys.asc"});
  EXPECT_TRUE(log.text().starts_with("Exporting key(s) to \"" + path + "\"\nError: "))
      << log.text();
  EXPECT_EQ(log.text().find("Done."), std::string::npos) << log.text();
}

// gpg killed while the clipboard's text is fed to it: each text step ends with one error line,
// in bounded time, and the clipboard keeps its text.
TEST_F(Faults, GpgKilledDuringAClipboardDecryptionSigningOrVerificationEndsWithOneError) {
  // Text, not bytes: the clipboard holds UTF-8.
  std::string text;
  for (const char c : RandomBytes(kBig / 2)) text += "0123456789abcdef"[c & 15];
  const ProcessResult encrypted =
      ring().gpg({"--trust-model", "always", "-a", "-r", ring().fingerprint("alice"), "-e"}, text);
  ASSERT_EQ(encrypted.exitCode, 0) << encrypted;
  const ProcessResult signedText = ring().gpg({"-a", "-s"}, text);
  ASSERT_EQ(signedText.exitCode, 0) << signedText;
  struct Case {
    TextStep step;
    std::string input;
    std::string start;
  };
  const Case cases[] = {{DecryptTextStep, encrypted.out, "Decrypting clipboard contents..."},
                        {SignTextStep, text, "Signing clipboard contents..."},
                        // A verification gives its signatures lines of their own.
                        {VerifyTextStep, signedText.out, "Verifying clipboard contents...\n"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    SetClipboardBytes(CF_TEXT, c.input);
    CloseClipboard();
    if (c.step == SignTextStep) gpgme_signers_add(m_ctx.get(), m_alice);
    std::atomic<int> killed = 0;
    std::atomic<bool> over = false;
    std::thread killer([&] {
      while (killed == 0 && !over)
        for (int pid : GpgWorkingOn(ring().home())) killed += kill(pid, SIGKILL) == 0;
    });
    // An operation that waits on a dead gpg for ever must fail the test, not hang it.
    std::mutex m;
    std::condition_variable ended;
    bool done = false;
    std::thread watchdog([&] {
      std::unique_lock lock(m);
      if (!ended.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) {
        std::fprintf(stderr, "%s never ended after gpg was killed\n", c.start.c_str());
        std::_Exit(1);
      }
    });
    std::string log;
    RunInHostWindow([&](HWND host) {
      Clipboard clipboard(host);
      TransformClipboardText(clipboard, m_ctx.get(), c.step, nullptr);
      log = LogText();
    });
    {
      std::lock_guard lock(m);
      done = true;
    }
    ended.notify_all();
    watchdog.join();
    over = true;
    killer.join();
    gpgme_signers_clear(m_ctx.get());
    EXPECT_EQ(killed, 1) << c.start;
    EXPECT_TRUE(log.starts_with(c.start + "Error: ")) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'),
              std::count(c.start.begin(), c.start.end(), '\n') + 1)
        << log;
    std::string now;
    ASSERT_TRUE(OpenClipboard(nullptr));
    GetClipboardBytes(CF_TEXT, &now);
    CloseClipboard();
    EXPECT_TRUE(now == c.input) << c.start << ": the clipboard changed";
  }
}

TEST_F(Faults, AgentKilledDuringDecryptionGivesTheWholePlaintextOrNone) {
  const std::string input = Encrypted("big.bin", RandomBytes(kBig));
  // The agent holds the secret key; it is asked at the start, and killed once the data flows.
  std::size_t killed = 0;
  LogCapture log;
  const Outcome outcome = DecryptFile(m_ctx.get(), input, AtPosition(300, [&] {
                                        for (int pid : DaemonsOf(ring().home()))
                                          killed += kill(pid, SIGKILL) == 0;
                                      }));
  EXPECT_GE(killed, 1u);
  if (outcome.written()) {
    EXPECT_EQ(ReadFile(m_folder.path("big.bin")), RandomBytes(kBig));
    EXPECT_NE(log.text().find("Done."), std::string::npos) << log.text();
  } else {
    EXPECT_EQ(FolderNames(m_folder.path()), std::vector<std::string>{"big.bin.gpg"});
    EXPECT_NE(log.text().find("Error: "), std::string::npos) << log.text();
  }
  // A killed agent is started again by the next operation that needs it.
  fs::remove(m_folder.path("big.bin"));
  log.take();
  EXPECT_TRUE(DecryptFile(m_ctx.get(), input).written()) << log.text();
  EXPECT_EQ(ReadFile(m_folder.path("big.bin")), RandomBytes(kBig));
}

// A message that expands to gigabytes, and an output that fails after its first mebibyte: the
// operation ends with the error, and no gpg is left expanding the rest of the message for
// nobody (it would go on for half a minute, orphaned, whatever Zembra did next).
TEST_F(Faults, DecryptionThatFailsEarlyLeavesNoGpgExpandingTheMessage) {
  const std::string packets = m_folder.path("zeros.pgp");
  WriteFile(packets, CompressedZeros(4));
  // Encrypted as it stands: the compressed packet is the plaintext's packet itself.
  const std::string input = m_folder.path("zeros.gpg");
  const ProcessResult made = ring().gpg({"--no-literal", "-z", "0", "--trust-model", "always", "-r",
                                         ring().fingerprint("alice"), "-o", input, "-e", packets});
  ASSERT_EQ(made.exitCode, 0) << made;
  fs::remove(packets);

  const auto started = std::chrono::steady_clock::now();
  const std::string text = InChild([&] {
    // Files of this process (not gpg's pipes) stop at 1 MiB; the write fails instead of a signal.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1u << 20, 1u << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    LogCapture log;
    DecryptFile(m_ctx.get(), input);
    return log.text();
  });
  const std::vector<int> left = GpgWorkingOn(ring().home());
  for (int pid : left) kill(pid, SIGKILL);
  EXPECT_EQ(left.size(), 0u) << "gpg still expanding the message";
  EXPECT_EQ(text, "Decrypting \"" + input + "\"...\nError: File too large\n");
  EXPECT_EQ(FolderNames(m_folder.path()), std::vector<std::string>{"zeros.gpg"});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST_F(Faults, MissingGnupgHomeFailsTheDecryptionWithAMessage) {
  const std::string input = Encrypted("small.txt", "secret\n");
  const std::string missing = m_folder.path("no-such-home");
  const std::string home = ring().home();
  setenv("GNUPGHOME", missing.c_str(), 1);
  std::string text;
  bool written = true;
  {
    GpgmeContext ctx = OpenEngineContext();
    LogCapture log;
    written = DecryptFile(ctx.get(), input).written();
    text = log.text();
  }
  setenv("GNUPGHOME", home.c_str(), 1);
  for (int pid : DaemonsOf(missing)) kill(pid, SIGTERM);
  EXPECT_FALSE(written);
  EXPECT_FALSE(fs::exists(m_folder.path("small.txt")));
  EXPECT_NE(text.find("Error: "), std::string::npos) << text;
}

TEST_F(Faults, UnreadableGnupgHomeFailsTheDecryptionWithAMessage) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  const std::string input = Encrypted("small.txt", "secret\n");
  // Another user: the home (0700, root's) is closed to it, the file's folder open.
  ASSERT_EQ(chmod(m_folder.path().c_str(), 0777), 0);
  ASSERT_EQ(chmod(input.c_str(), 0644), 0);
  const std::string text = InChild([&] {
    if (setgid(65534) != 0 || setuid(65534) != 0) return std::string("setuid failed");
    setenv("HOME", m_folder.path().c_str(), 1);
    GpgmeContext ctx = OpenEngineContext();
    LogCapture log;
    const Outcome outcome = DecryptFile(ctx.get(), input);
    return log.text() + (outcome.written() ? "(written)" : "");
  });
  EXPECT_EQ(text.find("(written)"), std::string::npos) << text;
  EXPECT_NE(text.find("Error: "), std::string::npos) << text;
  EXPECT_EQ(FolderNames(m_folder.path()), std::vector<std::string>{"small.txt.gpg"});
}

TEST_F(Faults, ReadOnlyGnupgHomeStillEncryptsOrSaysWhy) {
  const std::string plain = m_folder.path("small.txt");
  WriteFile(plain, "to encrypt\n");
  const std::string home = ring().home();
  const std::string text = InChild([&] {
    // A private mount namespace: the read-only view of the home ends with this process.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(home.c_str(), home.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, home.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      return std::string("(no mount namespace)");
    if (access((home + "/probe").c_str(), F_OK) == 0 || creat((home + "/probe").c_str(), 0600) >= 0)
      return std::string("home still writable");
    GpgmeContext ctx = OpenEngineContext();
    gpgme_key_t alice = nullptr;
    if (gpgme_get_key(ctx.get(), ring().fingerprint("alice").c_str(), &alice, 0) != 0)
      return std::string("Error: key not found in the read-only home");
    gpgme_key_t recipients[] = {alice, nullptr};
    LogCapture log;
    const Outcome outcome = EncryptFile(ctx.get(), plain, recipients);
    gpgme_key_unref(alice);
    return log.text() + (outcome.written() ? "(written)" : "");
  });
  if (text == "(no mount namespace)") GTEST_SKIP() << "no private mount namespace here";
  if (text.find("(written)") != std::string::npos) {
    EXPECT_NE(text.find("Done."), std::string::npos) << text;
    const ProcessResult r = ring().gpg({"-d", plain + ".gpg"});
    EXPECT_EQ(r.out, "to encrypt\n") << r;
  } else {
    EXPECT_NE(text.find("Error: "), std::string::npos) << text;
    EXPECT_EQ(FolderNames(m_folder.path()), std::vector<std::string>{"small.txt"});
  }
}

// The input changes under the operation: what it read is one file's content, not a mixture,
// and a decryption of a cut message keeps no output.
TEST_F(Faults, InputCutShortWhileDecryptingKeepsNoOutputAndSaysSo) {
  const std::string input = Encrypted("big.bin", RandomBytes(kBig));
  LogCapture log;
  const Outcome outcome =
      DecryptFile(m_ctx.get(), input,
                  AtPosition(300, [&] { ASSERT_EQ(truncate(input.c_str(), kBig / 2), 0); }));
  EXPECT_FALSE(outcome.written()) << outcome;
  EXPECT_EQ(FolderNames(m_folder.path()), std::vector<std::string>{"big.bin.gpg"});
  EXPECT_NE(log.text().find("Error: \"" + input + "\" changed while it was read"),
            std::string::npos)
      << log.text();
}

TEST_F(Faults, InputReplacedOrRemovedWhileEncryptingEncryptsWhatWasOpened) {
  const std::string plain = m_folder.path("big.bin");
  for (const bool replace : {true, false}) {
    WriteFile(plain, RandomBytes(kBig));
    WriteFile(m_folder.path("other"), "another file");
    LogCapture log;
    const Outcome outcome = EncryptFile(m_ctx.get(), plain, Recipients(), AtPosition(300, [&] {
                                          if (replace)
                                            fs::rename(m_folder.path("other"), plain);
                                          else
                                            fs::remove(plain);
                                        }));
    ASSERT_TRUE(outcome.written()) << outcome << log.text();
    const ProcessResult r = ring().gpg({"-d", plain + ".gpg"});
    EXPECT_EQ(r.exitCode, 0) << r;
    EXPECT_TRUE(r.out == RandomBytes(kBig))
        << "replace " << replace << ": " << r.out.size() << " bytes";
    fs::remove(plain + ".gpg");
    fs::remove(plain);
    fs::remove(m_folder.path("other"));
  }
}

TEST_F(Faults, InputChangingSizeWhileEncryptedIsReportedAndNothingWritten) {
  const std::string plain = m_folder.path("big.bin");
  for (const bool grow : {false, true}) {
    WriteFile(plain, RandomBytes(kBig));
    LogCapture log;
    ProgressRecord progress;
    const ProgressSink record = progress.sink();
    const ProgressSink change = AtPosition(300, [&] {
      if (grow) {
        const int fd = open(plain.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(WriteFd(fd, "appended", 8), 8);
        close(fd);
      } else {
        // Cut below what was already read: the rest would be a mixture of both versions.
        ASSERT_EQ(truncate(plain.c_str(), kBig / 10), 0);
      }
    });
    const Outcome outcome = EncryptFile(m_ctx.get(), plain, Recipients(), [&](int pos) {
      record(pos);
      change(pos);
    });
    for (int pos : progress.positions) EXPECT_LE(pos, 1000);
    EXPECT_FALSE(outcome.written()) << outcome;
    EXPECT_EQ(FolderNames(m_folder.path()), std::vector<std::string>{"big.bin"});
    EXPECT_EQ(log.text(), "Encrypting \"" + plain + "\"...\nError: \"" + plain +
                              "\" changed while it was read; nothing was written\n");
  }
}

// The permission bits of a file.
static mode_t Mode(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// On NFS, CIFS or FUSE (no O_TMPFILE), a secret export that replaced a readable keys.asc took
// the replaced file's 0644, with the private key block inside.
TEST_F(Faults, ASecretExportWithoutUnnamedFilesIsOwnerOnlyWhateverItReplaces) {
  const std::string path = m_folder.path("keys.asc");
  WriteFile(path, "public keys, readable by all");
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  gpgme_key_t keys[] = {m_alice, nullptr};
  LogCapture log;
  ExportOutcome outcome;
  {
    WithoutUnnamedFiles nfs;
    outcome = ExportKeys(m_ctx.get(), path, keys, true, false);
  }
  EXPECT_TRUE(outcome.written()) << outcome << log.text();
  EXPECT_EQ(log.text(), "Exporting key(s) to \"" + path + "\"\nDone.\n");
  EXPECT_TRUE(ReadFile(path).starts_with("-----BEGIN PGP PRIVATE KEY BLOCK-----"));
  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_EQ(FolderNames(m_folder.path()), std::vector<std::string>{"keys.asc"});
}

// Without /proc every output failed with "cannot create ...: No such file or directory"; the
// outputs take the named way instead, with the umask's mode, and nothing else stays.
TEST_F(Faults, OutputsAreWrittenWithoutProc) {
  const std::string plain = m_folder.path("a.txt");
  WriteFile(plain, "without proc\n");
  const mode_t saved = umask(027);
  LogCapture log;
  Outcome encrypted, decrypted;
  {
    WithoutProc noProc;
    encrypted = EncryptFile(m_ctx.get(), plain, Recipients());
    fs::remove(plain);
    decrypted = DecryptFile(m_ctx.get(), plain + ".gpg");
  }
  umask(saved);
  EXPECT_TRUE(encrypted.written()) << encrypted;
  EXPECT_TRUE(decrypted.written()) << decrypted;
  EXPECT_EQ(log.text(),
            "Encrypting \"" + plain + "\"...\nDone.\nDecrypting \"" + plain + ".gpg\"...\nDone.\n");
  EXPECT_EQ(ReadFile(plain), "without proc\n");
  EXPECT_EQ(Mode(plain + ".gpg"), 0640u);
  EXPECT_EQ(FolderNames(m_folder.path()), (std::vector<std::string>{"a.txt", "a.txt.gpg"}));
}

// The flush of an output to disk ran on the window's thread: on this machine's disk the window
// stood still for 0.17 s at the end of a 256 MiB encryption, and for as long as the disk takes on
// a slow one. The window's timers now run while the data goes out.
TEST_F(Faults, TheWindowServesItsEventsWhileAnOutputIsFlushed) {
  const std::string plain = m_folder.path("a.txt");
  WriteFile(plain, "flushed slowly\n");
  std::string log;
  Outcome encrypted, decrypted;
  int turnsDuringFlushes = 0;
  RunInHostWindow([&](HWND) {
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      if (FlushesUnderWay() > 0) ++turnsDuringFlushes;
    });
    ticker.start(5);
    SlowFlushes slowDisk(300);
    encrypted = EncryptFile(m_ctx.get(), plain, Recipients());
    fs::remove(plain);
    decrypted = DecryptFile(m_ctx.get(), plain + ".gpg");
    log = LogText();
  });
  EXPECT_GT(turnsDuringFlushes, 2);
  EXPECT_TRUE(encrypted.written()) << encrypted;
  EXPECT_TRUE(decrypted.written()) << decrypted;
  EXPECT_EQ(log,
            "Encrypting \"" + plain + "\"...\nDone.\nDecrypting \"" + plain + ".gpg\"...\nDone.\n");
  EXPECT_EQ(ReadFile(plain), "flushed slowly\n");
  EXPECT_EQ(FolderNames(m_folder.path()), (std::vector<std::string>{"a.txt", "a.txt.gpg"}));
}

// A flush that fails commits nothing, though the data may then be reported clean to a second
// flush: an existing output stays as it was and no other file appears.
TEST_F(Faults, AFlushThatFailsCommitsNothing) {
  const std::string plain = m_folder.path("a.txt");
  WriteFile(plain, "never on disk\n");
  WriteFile(plain + ".gpg", "an older output");
  std::string log;
  Outcome encrypted;
  RunInHostWindow([&](HWND) {
    FailingFlushes failingDisk;
    encrypted = EncryptFile(m_ctx.get(), plain, Recipients());
    log = LogText();
  });
  EXPECT_FALSE(encrypted.written()) << encrypted;
  EXPECT_EQ(log, "Encrypting \"" + plain + "\"...\nError: " + std::strerror(EIO) + "\n");
  EXPECT_EQ(ReadFile(plain + ".gpg"), "an older output");
  EXPECT_EQ(FolderNames(m_folder.path()), (std::vector<std::string>{"a.txt", "a.txt.gpg"}));
}

// A link to /dev/zero was encrypted for ever and a FIFO held open without data blocked until its
// writer closed it, the window frozen and the disk filling. Each is refused with one line and
// nothing written. The operations run in a child that an alarm ends, so a hang fails the test.
TEST_F(Faults, AnInputThatIsNotARegularFileIsRefused) {
  const std::string zeros = m_folder.path("zeros");
  ASSERT_EQ(symlink("/dev/zero", zeros.c_str()), 0);
  const std::string fifo = m_folder.path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // held open, never writing
  ASSERT_GE(writer, 0);
  const std::string socketPath = m_folder.path("socket");
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::vector<std::string> inputs{zeros, "/dev/urandom", fifo, socketPath};

  const std::string text = InChild([&] {
    alarm(30);
    GpgmeContext ctx = OpenEngineContext();
    gpgme_key_t recipients[] = {m_alice, nullptr};
    LogCapture log;
    std::string read;
    for (const std::string& input : inputs) {
      if (EncryptFile(ctx.get(), input, recipients).written() ||
          SignFile(ctx.get(), input).written() || DecryptFile(ctx.get(), input).written() ||
          ImportKeyFile(ctx.get(), input).opened)
        read += "(read " + input + ")\n";
    }
    return log.text() + read;
  });
  close(writer);
  close(listener);
  std::string expected;
  for (const std::string& input : inputs)
    for (int operation = 0; operation < 4; ++operation)
      expected += "Error: cannot open \"" + input + "\": not a regular file\n";
  EXPECT_EQ(text, expected);
  EXPECT_EQ(FolderNames(m_folder.path()), (std::vector<std::string>{"fifo", "socket", "zeros"}));
}
