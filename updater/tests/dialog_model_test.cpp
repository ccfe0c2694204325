/*
 * Drives the dialog model with messages and explicit timestamps in seconds, so no real time
 * passes: handle takes a message and the current time, and tick reports whether the stall question
 * is due at a given moment. The texts, visibility, progress and quit code are read back after each
 * step to follow one item's download from waiting to quitting.
 */
#include <gtest/gtest.h>

#include "updater/dialog/DialogModel.h"

namespace tavrin {
namespace {

TEST(DialogModelTest, TextsFollowTheDownloads) {
  DialogModel m(100);
  EXPECT_EQ(m.statusText(), "Waiting to start the download");
  EXPECT_EQ(m.titleText(), "");
  m.setVisible(true);
  m.handle({WM_DOWNLOAD_STARTED, 0, 0, "Tavrin"}, 101);
  EXPECT_EQ(m.titleText(), "Downloading Tavrin, please wait");
  EXPECT_EQ(m.statusText(), "Downloading the installation files");
  m.handle({WM_DOWNLOAD_PROGRESS, 0, 60, {}}, 130);
  EXPECT_EQ(m.statusText(), "Downloading the installation files, 60% downloaded...");
  EXPECT_EQ(m.progress(), 60);
  // lastProgress holds the time passed with the last progress message, 130, not the percentage.
  EXPECT_EQ(m.lastProgress(), 130);
  m.handle({WM_DOWNLOAD_FINISHED, 0, 0, {}}, 131);
  EXPECT_EQ(m.statusText(), "Download complete");
  EXPECT_TRUE(m.visible());
  m.startStallTimer(131);
  // A finished message with wParam 1 marks the last download: it hides the dialog and stops the
  // stall timer, yet quitting still waits for WM_UPDATE_QUIT.
  m.handle({WM_DOWNLOAD_FINISHED, 1, 0, {}}, 132);
  EXPECT_FALSE(m.visible());
  EXPECT_FALSE(m.stallTimerRunning());
  EXPECT_FALSE(m.quitCode());
  m.handle({WM_UPDATE_QUIT, 0, 0, {}}, 133);
  EXPECT_EQ(m.quitCode(), DialogModel::QUIT_DONE);

  // A model closed by the user quits as cancelled, without any download message.
  DialogModel closed(0);
  closed.close();
  EXPECT_EQ(closed.quitCode(), DialogModel::QUIT_CANCELLED);
}

TEST(DialogModelTest, StallQuestionComesAfterAMinuteWithoutProgress) {
  DialogModel m(0);
  m.startStallTimer(0);
  // 59 s after the start is still short of the minute.
  EXPECT_FALSE(m.tick(59, true));
  // Progress at 30: at 60 only 30 s have passed.
  m.handle({WM_DOWNLOAD_PROGRESS, 0, 10, {}}, 30);
  EXPECT_FALSE(m.tick(60, true));
  EXPECT_TRUE(m.stallTimerRunning());
  // At 120, 90 s without progress: ask.
  EXPECT_TRUE(m.tick(120, true));
  EXPECT_FALSE(m.stallTimerRunning());
  EXPECT_FALSE(m.tick(500, true)) << "the timer stays stopped while the question is open";
  m.stallAnswered(true, 121);
  EXPECT_TRUE(m.stallTimerRunning());
  EXPECT_FALSE(m.tick(180, true));
  // The answer at 121 restarts the period: 180 is 59 s later, 182 is 61 s later.
  EXPECT_TRUE(m.tick(182, true)) << "Yes waits a full period again";
  m.stallAnswered(false, 183);
  EXPECT_EQ(m.quitCode(), DialogModel::QUIT_CANCELLED);

  // No job running: the timer stops without a question.
  DialogModel idle(0);
  idle.startStallTimer(0);
  EXPECT_FALSE(idle.tick(61, false));
  // Once stopped, a later tick with a job running does not restart the timer.
  EXPECT_FALSE(idle.tick(61, true));
  EXPECT_FALSE(idle.stallTimerRunning());
}

}  // namespace
}  // namespace tavrin
