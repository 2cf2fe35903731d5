/*
 * Sends command names and JSON payloads through the command harness on one handle and compares the
 * full answer text. The availability command answers false whatever it is given, even null. The
 * list, read, write and delete commands refuse, but only once their arguments have decoded, so a
 * missing key or a wrong type is reported instead of the refusal.
 */
#include <gtest/gtest.h>

#include "app/command_harness.h"

namespace corvane {
namespace {

constexpr const char* kRefused = "error: The shared sync folder exists only in agent sandboxes.";

TEST(SharedFolderCommands, AnswerFalseOrTheRefusalAfterDecoding) {
  auto handle = testing::make_handle();
  struct Case {
    const char* command;
    const char* payload;
    std::string expected;
  };
  // An empty name is still a string, so it decodes and meets the refusal, while the number 1 is a
  // type error. ifAbsent may be left out, null, true or false with the same result; "yes" fails.
  const Case cases[] = {
      {"sandbox_shared_available", "{}", "false"},
      {"sandbox_shared_available", R"({"name":"x","anything":[1]})", "false"},
      {"sandbox_shared_available", "null", "false"},
      {"sandbox_shared_list", "{}", kRefused},
      {"sandbox_shared_read", R"({"name":""})", kRefused},
      {"sandbox_shared_read", "{}",
       "error: invalid args `name` for command `sandbox_shared_read`: command "
       "sandbox_shared_read missing required key name"},
      {"sandbox_shared_write", R"({"name":"a","dataBase64":"QQ=="})", kRefused},
      {"sandbox_shared_write", R"({"name":"a","dataBase64":"QQ==","ifAbsent":null})", kRefused},
      {"sandbox_shared_write", R"({"name":"a","dataBase64":"QQ==","ifAbsent":true})", kRefused},
      {"sandbox_shared_write", R"({"name":"a","dataBase64":"QQ==","ifAbsent":false})", kRefused},
      {"sandbox_shared_write", R"({"name":"a","dataBase64":"QQ==","ifAbsent":"yes"})",
       "error: invalid args `ifAbsent` for command `sandbox_shared_write`: invalid type: string "
       "\"yes\", expected a boolean"},
      {"sandbox_shared_write", R"({"name":"a"})",
       "error: invalid args `dataBase64` for command `sandbox_shared_write`: command "
       "sandbox_shared_write missing required key dataBase64"},
      {"sandbox_shared_delete", R"({"name":"a"})", kRefused},
      {"sandbox_shared_delete", R"({"name":1})",
       "error: invalid args `name` for command `sandbox_shared_delete`: invalid type: integer "
       "`1`, expected a string"},
      {"not_a_command", R"({"id":"x"})", "error: Command not_a_command not found"},
  };
  for (const auto& c : cases) {
    // EXPECT lets later rows run after a mismatch, and the streamed text names the failing row.
    EXPECT_EQ(testing::call(*handle, c.command, c.payload), c.expected)
        << c.command << " " << c.payload;
  }
}

}  // namespace
}  // namespace corvane
