// The scripted answers of the message and image dialogs: a message dialog is
// confirmed only by its own confirm label, and an empty queue hands the dialog
// to the fallback.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/dialogs.h"

namespace corvane::app {
namespace {

// The confirm label is "Allow", which is the text a queued answer has to match.
MessageDialog confirm_dialog() { return MessageDialog{"Title", "Text", "Allow", "Cancel"}; }

// Each message() call takes the next queued answer. The callbacks write to a local vector that is
// checked without waiting, so they must have run by the time message() returns.
TEST(ScriptedMessageDialog, OnlyTheConfirmLabelConfirms) {
  auto fallback = std::make_shared<ScriptedDialogs>();
  ScriptedDialogs dialogs(fallback);
  // One exact label, the same word in another case, the cancel label, null and an object, so only
  // the first of the five may confirm.
  ASSERT_TRUE(dialogs.queue({json::Value("Allow"), json::Value("allow"), json::Value("Cancel"), json::Value(nullptr),
                             json::Value(json::Object{{"uri", json::Value("x:y")}})}));
  std::vector<bool> answers;
  for (int i = 0; i < 5; ++i) {
    dialogs.message(confirm_dialog(), [&](bool confirmed) { answers.push_back(confirmed); });
  }
  EXPECT_EQ(answers, (std::vector<bool>{true, false, false, false, false}));
  // Five answers served five calls, so the fallback has not been shown anything yet.
  EXPECT_EQ(json::write(fallback->shown()), "[]");

  // With nothing queued the fallback shows it; with no fallback it is cancelled.
  ASSERT_TRUE(fallback->queue({json::Value("Allow")}));
  // The sixth call finds the queue empty and goes to the fallback, whose own "Allow" confirms it.
  dialogs.message(confirm_dialog(), [&](bool confirmed) { answers.push_back(confirmed); });
  ScriptedDialogs alone;
  alone.message(confirm_dialog(), [&](bool confirmed) { answers.push_back(confirmed); });
  EXPECT_EQ(answers.size(), 7u);
  EXPECT_TRUE(answers[5]);
  EXPECT_FALSE(answers[6]);
  EXPECT_EQ(json::write(fallback->shown()),
            R"([{"kind":"message","title":"Title","message":"Text","confirmLabel":"Allow","cancelLabel":"Cancel",)"
            R"("icon":"information"}])");
}

// Two answers are queued for three calls: a path becomes a local choice, null cancels, and the
// last call meets an empty queue.
TEST(ScriptedImageDialog, AnswersLikeAFileDialog) {
  ScriptedDialogs dialogs;
  ASSERT_TRUE(dialogs.queue({json::Value("/pictures/a.png"), json::Value(nullptr)}));
  std::vector<FileChoice> choices;
  const ImageDialog request{FileFilter{"Images", {"png", "bmp"}}};
  for (int i = 0; i < 3; ++i) {
    dialogs.open_image(request, [&](FileChoice choice) { choices.push_back(choice); });
  }
  // Fatal on purpose, since the lines below index into the vector.
  ASSERT_EQ(choices.size(), 3u);
  EXPECT_EQ(choices[0].kind, FileChoice::Kind::Local);
  EXPECT_EQ(choices[0].path, "/pictures/a.png");
  EXPECT_EQ(choices[1].kind, FileChoice::Kind::Cancelled);
  EXPECT_EQ(choices[2].kind, FileChoice::Kind::Cancelled) << "an empty queue without a fallback cancels";
  // The request is recorded with its filter, and the extensions keep their order.
  EXPECT_EQ(json::write(dialogs.shown().as_array()[0]),
            R"({"kind":"image","filter":{"name":"Images","extensions":["png","bmp"]}})");
}

// Three answers for four calls: a path, a null and a location given as an object, then an empty
// queue.
TEST(ScriptedPrintDialog, AQueuedPathPrintsToThatPdfFile) {
  auto fallback = std::make_shared<ScriptedDialogs>();
  ScriptedDialogs dialogs(fallback);
  ASSERT_TRUE(dialogs.queue({json::Value("/tmp/out.pdf"), json::Value(nullptr),
                             json::Value(json::Object{{"uri", json::Value("x:y")}})}));
  std::vector<PrintChoice> choices;
  for (int i = 0; i < 4; ++i) {
    dialogs.print(PrintDialog{"Report"}, [&](PrintChoice choice) { choices.push_back(choice); });
  }
  ASSERT_EQ(choices.size(), 4u);
  EXPECT_EQ(choices[0].kind, PrintChoice::Kind::PdfFile);
  EXPECT_EQ(choices[0].path, "/tmp/out.pdf");
  EXPECT_EQ(choices[1].kind, PrintChoice::Kind::Cancelled);
  EXPECT_EQ(choices[2].kind, PrintChoice::Kind::Cancelled) << "a location that is not a file cannot take a PDF";
  // The fourth went to the fallback, which has nothing queued and no fallback of its own.
  EXPECT_EQ(choices[3].kind, PrintChoice::Kind::Cancelled);
  // Only the fourth dialog reached the fallback, and it was recorded there although nothing was
  // queued to answer it.
  EXPECT_EQ(json::write(fallback->shown()), R"([{"kind":"print","title":"Report"}])");
}

}  // namespace
}  // namespace corvane::app
