// update_check and update_install through dispatch_command against a loopback
// HTTPS update server, with packages signed by a key pair made for the run.
#include <grp.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/update/minisign.h"
#include "app/update/updater.h"
#include "common/killed_child.h"
#include "update_fixture.h"

namespace corvane::app::update {
namespace {

using namespace testing;

// The answer when no release is pending: before a check has found one, after a check that found
// nothing newer, and after an install has taken it.
constexpr const char* kNothing = "error: no update has been found yet";

// What must hold after a refused install: both programs keep their old bytes and no staging folder
// is left behind.
void expect_old_pair(const UpdateWorld& w) {
  EXPECT_EQ(read_file(w.program_dir() / "corvane"), kOldProgram);
  EXPECT_EQ(read_file(w.program_dir() / "corvane-mcp"), kOldMcp);
  EXPECT_FALSE(fs::exists(w.paths().staging()));
}

TEST(UpdateCommands, PendingUpdateFollowsTheChecks) {
  UpdateWorld w;
  EXPECT_EQ(w.call("update_install"), kNothing);
  // The running program is 0.99.0, as the User-Agent in the next test shows, so an equal version
  // counts as nothing new.
  w.publish("0.99.0");
  EXPECT_EQ(w.call("update_check"), "null");
  EXPECT_EQ(w.call("update_install"), kNothing);
  w.publish("1.0.0");
  EXPECT_EQ(w.call("update_check"), "\"1.0.0\"");
  w.publish("0.98.9");
  EXPECT_EQ(w.call("update_check"), "null");  // clears the release found before
  EXPECT_EQ(w.call("update_install"), kNothing);
  expect_old_pair(w);
}

TEST(UpdateCommands, InstallReplacesBothProgramsThenRestarts) {
  UpdateWorld w;
  const std::string package = new_package();
  w.server.reply("/pkg.zip", {.body = package});
  // The manifest points at /moved, so the install has to follow a relative redirect on the same
  // server to reach the package.
  w.server.reply("/moved", {.status = 302, .location = "/pkg.zip"});
  w.server.reply("/latest.json", {.body = manifest_json("1.2.3", w.server.url("/moved"), w.keys().sign(package))});
  EXPECT_EQ(w.call("update_check"), "\"1.2.3\"");
  // A check that fails leaves the release found before.
  w.server.reply("/latest.json", {.status = 500});
  EXPECT_EQ(w.call("update_check"), "error: Update check failed with status: 500");

  EXPECT_EQ(w.call("update_install"), "null");
  for (const auto& [name, bytes] : {std::pair{"corvane", kNewProgram}, std::pair{"corvane-mcp", kNewMcp}}) {
    const fs::path file = w.program_dir() / name;
    EXPECT_EQ(common::sha256_hex(read_file(file)), common::sha256_hex(std::string_view(bytes))) << name;
    // The mode matters as much as the bytes: a replaced program without its execute bits could not
    // be started.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0755)) << name;
  }
  EXPECT_FALSE(fs::exists(w.paths().staging()));
  // The windows were saved while the old program was still in place.
  EXPECT_EQ(w.events, (std::vector<std::string>{std::string("save windows, program ") + kOldProgram, "restart"}));
  const auto seen = w.server.seen();
  ASSERT_FALSE(seen.empty());
  // The last request is the redirect's target, so the headers checked next are those sent after
  // the redirect was followed.
  EXPECT_EQ(seen.back().path, "/pkg.zip");
  EXPECT_EQ(seen.back().get_header_value("Accept"), "application/octet-stream");
  EXPECT_EQ(seen.back().get_header_value("User-Agent"), "Corvane/0.99.0");
  // The install took the release out of the state, so a second one has nothing to work on.
  EXPECT_EQ(w.call("update_install"), kNothing);
}

TEST(UpdateCommands, FailedDownloadsLeaveTheProgramAndEmptyTheState) {
  struct Case {
    std::string name;
    std::map<std::string, Reply> replies;
    std::string error;
  };
  // A path without a scripted reply answers 404, which is all the "missing" case needs. The "loop"
  // case redirects to itself, so it ends only through a limit on redirects. The signature covers
  // "x" and is never reached, since no case delivers a package.
  const std::vector<Case> cases = {
      {"missing", {}, "Download request failed with status: 404"},
      {"to http", {{"/pkg.zip", {.status = 301, .location = "http://127.0.0.1:1/pkg.zip"}}}, "not https"},
      {"loop", {{"/pkg.zip", {.status = 302, .location = "/pkg.zip"}}}, "redirected too many times"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateWorld w;
    w.server.reply("/latest.json", {.body = manifest_json("1.0.0", w.server.url("/pkg.zip"), w.keys().sign("x"))});
    for (const auto& [path, reply] : c.replies) {
      w.server.reply(path, reply);
    }
    ASSERT_EQ(w.call("update_check"), "\"1.0.0\"");
    EXPECT_NE(w.call("update_install").find(c.error), std::string::npos) << c.error;
    // A failed install also uses up the release, unlike a failed check, which keeps it. Trying
    // again needs a new check first.
    EXPECT_EQ(w.call("update_install"), kNothing);
    expect_old_pair(w);
    EXPECT_TRUE(w.events.empty());
  }
}

// Every entry below `dir` with its mode and, for files, its bytes.
std::map<std::string, std::string> folder_contents(const fs::path& dir) {
  // Keyed by relative path, so two snapshots compare equal whatever order the directory iterator
  // returns.
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    // symlink_status does not follow links, so a link is recorded with its own mode and not that
    // of its target.
    const auto mode = static_cast<unsigned>(entry.symlink_status().permissions());
    out[entry.path().lexically_relative(dir).string()] =
        fmt::format("{:o} {}", mode, entry.is_regular_file() ? read_file(entry.path()) : std::string());
  }
  return out;
}

// An unprivileged user and group that exist on every Debian system.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
// Differs from the 0 and 1 the child's steps also return, so a failure to change user can be told
// from a failed write.
constexpr int kCannotDropPrivileges = 3;

TEST(UpdateCommands, AProgramFolderThatCannotBeWrittenIsLeftAsItWas) {
  UpdateWorld w;
  w.publish("1.0.0");
  // The check runs in the parent, before the folder is restricted, so the child starts with the
  // release already pending.
  ASSERT_EQ(w.call("update_check"), "\"1.0.0\"");
  // root may write anywhere whatever the mode, so as root the install runs in
  // a child that has become an unprivileged user, on a folder root owns with
  // mode 0755; anyone else gets a folder of mode 0555.
  const bool root = ::geteuid() == 0;
  // An unprivileged user must be able to pass through the parent folder to reach the program
  // folder at all.
  fs::permissions(w.program_dir().parent_path(), fs::perms(0755));
  fs::permissions(w.program_dir(), root ? fs::perms(0755) : fs::perms(0555));
  const auto before = folder_contents(w.program_dir());

  // The child's memory is not shared with the parent, so the answer text comes back through a
  // pipe.
  int answer[2];
  ASSERT_EQ(::pipe(answer), 0);
  const auto child = corvane::testing::run_killed_child(
      [&] {
        // The order is required: changing the groups needs root's privileges, which setuid gives
        // up, so it has to come last. Clearing the supplementary groups keeps root's group
        // memberships from granting access.
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0)) {
          return kCannotDropPrivileges;
        }
        return 0;
      },
      [&] {
        // The folder must be reachable, so that only writing is what fails.
        std::string text = "the program folder cannot be reached";
        if (::access(w.program_dir().c_str(), R_OK | X_OK) == 0) {
          // Called directly and not through dispatch, so the text expected below has no "error: "
          // prefix.
          auto installed = update_install(*w.handle, *w.pending);
          text = installed ? "installed" : installed.error();
        }
        // A short write counts as failure, so a cut-off answer shows up in the exit status.
        return ::write(answer[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1;
      },
      std::nullopt);
  ::close(answer[1]);
  std::string text(4096, '\0');
  // The parent has closed its own write end by now, so if the child wrote nothing this returns 0
  // instead of waiting forever.
  const ssize_t n = ::read(answer[0], text.data(), text.size());
  ::close(answer[0]);
  // A failed read gives -1 and an empty pipe 0; both become an empty text, which then fails the
  // comparison.
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  // Makes the folder writable again so that its files can be removed when the test ends. The
  // snapshot covers only entries below the folder, so this change of mode does not disturb the
  // comparison.
  fs::permissions(w.program_dir(), fs::perms(0755));

  EXPECT_TRUE(child.ready) << "status " << child.exit_status;
  EXPECT_EQ(child.exit_status, 0);
  EXPECT_EQ(text, "Cannot install the update: " + w.program_dir().string() + " is not writable");
  EXPECT_EQ(folder_contents(w.program_dir()), before);
  // The folder is tested for writing before anything is fetched, so the server must not have seen
  // a request for the package.
  for (const auto& request : w.server.seen()) {
    EXPECT_NE(request.path, "/pkg.zip") << "the package was downloaded";
  }
}

TEST(UpdateCommands, RefusesPackagesThatAreNotOurTwoPrograms) {
  using extensions::testing::zfolder;
  using extensions::testing::zlink;
  const std::vector<std::pair<std::string, std::string>> packages = {
      {"extra file", make_zip({zfile("corvane", "a"), zfile("corvane-mcp", "b"), zfile("README", "c")})},
      {"no server", make_zip({zfile("corvane", "a")})},
      {"link", make_zip({zlink("corvane", "/bin/sh"), zfile("corvane-mcp", "b")})},
      {"folder", make_zip({zfolder("corvane/"), zfile("corvane-mcp", "b")})},
      {"not a zip", "#!/bin/sh\n"},
  };
  for (const auto& [name, package] : packages) {
    SCOPED_TRACE(name);
    UpdateWorld w;
    // publish signs whatever package it is given with the accepted key, so each case passes the
    // signature and is refused for its contents alone.
    w.publish("1.0.0", package);
    ASSERT_EQ(w.call("update_check"), "\"1.0.0\"");
    EXPECT_TRUE(w.call("update_install").starts_with("error: The update package is not valid: "));
    expect_old_pair(w);
  }
}

TEST(UpdateCommands, InstallsOnlyWhatOurKeySigned) {
  // A second real key pair that the world's settings do not know; static, so it is made only once.
  static const KeyPair other;
  const std::string package = new_package();
  // Byte offsets in a signature file's second line (after the algorithm).
  auto with_key_id_changed = [](std::string sig) {
    // The second line begins just after the first newline and runs to the next one; only its
    // Base64 text is replaced, and the line breaks stay.
    const auto line = sig.find('\n') + 1;
    auto raw = *decode_base64(sig.substr(line, sig.find('\n', line) - line));
    // Bytes 0 and 1 are the algorithm, so byte 2 is the first of the key id. Flipping its lowest
    // bit always changes it, and the signature stays well formed but names a key that is not ours.
    raw[2] = static_cast<char>(raw[2] ^ 1);
    return sig.replace(line, sig.find('\n', line) - line, common::base64_encode(raw));
  };
  auto with_trusted_comment_changed = [](std::string sig) {
    const std::string_view comment = "release";
    // "release" is the trusted comment that sign() uses by default. The package's own signature
    // still matches, so only the check of the comment can fail.
    return sig.replace(sig.find(comment), comment.size(), "r3lease");
  };
  struct Case {
    std::string name;
    std::string signature;
    std::string served;
    std::string error;  // empty: installs
  };
  // The first two rows install, one signed over the hash and one over the bytes themselves.
  // "flipped byte" keeps bytes 0 to 39, puts "!" in place of byte 40 and continues from byte 41,
  // so the length is unchanged and only the contents differ.
  const std::vector<Case> cases = {
      {"prehashed", UpdateWorld::keys().sign(package), package, ""},
      {"legacy", UpdateWorld::keys().sign(package, true), package, ""},
      {"flipped byte", UpdateWorld::keys().sign(package), package.substr(0, 40) + "!" + package.substr(41),
       "does not match its signature"},
      {"other key", other.sign(package), package, "signed with another key"},
      {"key id", with_key_id_changed(UpdateWorld::keys().sign(package)), package, "signed with another key"},
      {"trusted comment", with_trusted_comment_changed(UpdateWorld::keys().sign(package)), package,
       "trusted comment does not match"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh world, because an install empties the pending state and a successful
    // one replaces the programs.
    UpdateWorld w;
    w.server.reply("/pkg.zip", {.body = c.served});
    w.server.reply("/latest.json", {.body = manifest_json("1.0.0", w.server.url("/pkg.zip"), c.signature)});
    ASSERT_EQ(w.call("update_check"), "\"1.0.0\"");
    const std::string answer = w.call("update_install");
    if (c.error.empty()) {
      EXPECT_EQ(answer, "null");
      EXPECT_EQ(read_file(w.program_dir() / "corvane"), kNewProgram);
    } else {
      EXPECT_NE(answer.find(c.error), std::string::npos) << answer;
      expect_old_pair(w);
    }
  }
}

TEST(UpdateCommands, KeysThatDoNotDecodeAreRefused) {
  // The key text that the built-in configuration was first given: its last
  // symbol has spare bits set, so it can never verify anything.
  const std::string unusable =
      "Xk3pQ7rTaW9mZnVsLmRlbW8uTk9wYXJrR2x5cGhzQnJpZ2h0U3RvbmVyQ2FudGVyZm9yZXN0TWlkZGxlSGFyYm9yT3JjaG"
      "lkUGVibGVzUmlwcGxlU2hvcmVzVGhpc3RyV2lsbG93Z2xlYW1z+/Vw2Ke=";
  EXPECT_EQ(parse_public_key(unusable).error(), "The update public key is not valid: not valid Base64");
  EXPECT_TRUE(parse_public_key(config::kDefaultUpdatePubkey).has_value());
  EXPECT_EQ(config::kDefaultUpdatePubkey.size(), 152U);

  UpdateWorld w;
  // Replaces the key the fixture had set; the handle owns this object, so the commands see the
  // change.
  w.addresses->set(config::Outside::UpdatePubkey, unusable);
  w.publish("1.0.0");
  // The check succeeds even with an unusable key, because the key is first needed when a package
  // is verified during install.
  ASSERT_EQ(w.call("update_check"), "\"1.0.0\"");
  EXPECT_EQ(w.call("update_install"), "error: The update public key is not valid: not valid Base64");
  expect_old_pair(w);
}

TEST(UpdateCommands, PoisonedLockAnswersAndKeepsTheState) {
  UpdateWorld w;
  w.publish("1.0.0");
  ASSERT_EQ(w.call("update_check"), "\"1.0.0\"");
  try {
    // The exception unwinds while the guard is held, which is what poisons the lock.
    auto held = w.pending->update.lock();
    throw std::runtime_error("a task failed");
  } catch (const std::runtime_error&) {
  }
  w.publish("2.0.0");
  EXPECT_EQ(w.call("update_check"), "error: poisoned lock: another task failed inside");
  EXPECT_EQ(w.call("update_install"), "error: poisoned lock: another task failed inside");
  auto held = w.pending->update.lock();
  // Locking directly still gives access to the value, so the test can look past the poisoning that
  // the commands report.
  ASSERT_TRUE(held->has_value());
  // Still the first release: the failed check did not store 2.0.0, and the failed install did not
  // take 1.0.0 out.
  EXPECT_EQ((*held)->version, "1.0.0");
  EXPECT_FALSE(fs::exists(w.paths().staging()));
}

TEST(UpdateManifest, ReadsNewerReleasesOfThisPlatform) {
  const std::string entry = R"({"url":"https://h/p.zip","signature":"c2ln"})";
  // Taken from the running build, so the accepted rows name the platform the test runs on.
  const std::string here = std::string(platform_key());
  auto with = [&](const std::string& version, const std::string& platforms) {
    return R"({"version":")" + version + R"(","platforms":)" + platforms + "}";
  };
  struct Case {
    std::string body;
    std::string expected;  // the version, "none", or the start of the error
  };
  // The two "none" rows list no platforms at all, yet give no platform error: the version is
  // compared first, and the platform is looked up only for a newer release. "1.0" is refused as a
  // version because it has two parts instead of three.
  const std::vector<Case> cases = {
      {with("1.0.0", "{\"" + here + "\":" + entry + "}"), "1.0.0"},
      {with("0.99.10", "{\"" + here + "\":" + entry + "}"), "0.99.10"},
      {with("0.99.0", "{}"), "none"},
      {with("0.98.9", "{}"), "none"},
      {with("1.0.0", R"({"windows-x86_64":)" + entry + "}"), "No update is published for " + here},
      {with("1.0.0", "{\"" + here + R"(":{"url":"http://h/p.zip","signature":"c2ln"}})"),
       "The update manifest is not valid: the package address is not https"},
      {with("1.0", "{}"), "The update manifest is not valid: version 1.0"},
      {R"({"version":1})", "The update manifest is not valid: missing version"},
      {"[]", "The update manifest is not valid: not a JSON object"},
      {"<html>", "The update manifest is not valid: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto read = read_manifest(c.body, "0.99.0");
    if (!read) {
      // Errors are matched by their start, so the "<html>" row does not depend on the JSON
      // parser's own wording.
      EXPECT_TRUE(read.error().starts_with(c.expected)) << read.error();
    } else {
      // Success has two forms, a release or an empty optional for nothing newer. A row that
      // expected an error but got here fails too, since its error text equals neither a version
      // nor "none".
      EXPECT_EQ(*read ? (*read)->version : "none", c.expected);
    }
  }
}

TEST(UpdateManifest, CheckRefusesAnOversizedManifest) {
  UpdateWorld w;
  // One byte over the limit. Spaces alone are not valid JSON either, so the size error shows that
  // the limit is applied before the body is parsed.
  w.server.reply("/latest.json", {.body = std::string(kMaxManifestBytes + 1, ' ')});
  EXPECT_EQ(w.call("update_check"), "error: response larger than 1 MiB");
}

}  // namespace
}  // namespace corvane::app::update
