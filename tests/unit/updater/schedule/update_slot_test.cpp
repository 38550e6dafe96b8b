/*
 * Exercises the updater's slot for one downloaded update, from check and download through the
 * prompt to installation before a restart or at quit. A case queues the feed's answers, triggers a
 * check, a dialog answer or a quit on a fake application, and compares log lines, pending version,
 * installs and restarts. Hooks in the feed and the fake run a second action in the middle of the
 * first, to model a check or quit that arrives meanwhile. The closing part checks how
 * start_update_checks reports updates that are off.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "fake_shell.hpp"
#include "updater/schedule/update_checks.hpp"
#include "updater/schedule/update_install.hpp"
#include "updater/schedule/update_state.hpp"
#include "windows/window_opening.hpp"
#include "windows/window_state.hpp"

namespace quorbit::updater {
namespace {

// The feed's answers, scripted by each case; what it was asked, recorded.
class ScriptedFeed final : public UpdateFeed {
 public:
  std::expected<std::optional<Update>, std::string> check() override { return next(checks); }
  std::expected<Bytes, std::string> download(const Update& update) override {
    downloads.push_back(update.version);
    return next(download_results);
  }
  // Records version and bytes together, so "2.1.0:v" proves which package was handed over and not
  // just which version. The record comes first, then the hook, then the result is taken, so an
  // attempt is recorded even when its scripted answer is a failure.
  std::expected<void, std::string> install(const Update& update, const Bytes& bytes) override {
    installs.push_back(update.version + ":" + std::string(bytes.begin(), bytes.end()));
    // Emptying the hook before calling it makes it run for one installation only; a later install
    // in the same case, such as the one at quit, does not start it again.
    if (auto meanwhile = std::exchange(while_installing, nullptr)) {
      meanwhile();
    }
    return next(install_results);
  }
  // Counts stops not yet matched by a resume. Nothing is blocked, so scripted checks and downloads
  // still answer while the count is above 0.
  void stop_transfers() override { ++stops; }
  void resume_transfers() override { --stops; }

  // The three queues are first in, first out, and each call takes one entry, so a case queues
  // answers before the calls come and in the same order.
  std::deque<std::expected<std::optional<Update>, std::string>> checks;
  std::deque<std::expected<Bytes, std::string>> download_results;
  std::deque<std::expected<void, std::string>> install_results;
  std::vector<std::string> downloads;
  std::vector<std::string> installs;
  std::function<void()> while_installing;
  int stops = 0;

 private:
  // A case must have an answer queued for each call it causes; an extra check, download or install
  // is reported here. Answers left over are not reported, so a case that expects a call must also
  // check its effect.
  template <typename T>
  static T next(std::deque<T>& queue) {
    EXPECT_FALSE(queue.empty()) << "the feed was asked more than the case scripted";
    T front = std::move(queue.front());
    queue.pop_front();
    return front;
  }
};

Update update(const std::string& version) {
  return Update{version, "", "", "https://updates.quorbit.io/desktop/beta/p.tar.gz", "sig"};
}

Bytes bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

struct Output {
  std::string out;
  std::string err;
};

class UpdateSlot : public ::testing::Test {
 protected:
  UpdateSlot() {
    (void)app.managed_state().manage(std::make_shared<windows::WindowState>());
    (void)app.managed_state().manage(std::make_shared<UpdateState>(feed));
  }

  // GoogleTest allows one capture of a stream at a time, so run must not be nested. The hooks
  // therefore call check_for_update or install_on_quit directly, and their lines land in the outer
  // step's output.
  template <typename F>
  Output run(F&& step) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    step();
    Output output;
    output.out = ::testing::internal::GetCapturedStdout();
    output.err = ::testing::internal::GetCapturedStderr();
    return output;
  }

  // A check that finds `version` and downloads `package` (or fails with `failure`).
  Output found(const std::string& version, std::expected<Bytes, std::string> package) {
    // This one check uses up both answers when the version is new. Answers meant for a later check
    // have to be queued after found returns; queued earlier, they would be taken first.
    feed->checks.push_back(std::optional<Update>(update(version)));
    feed->download_results.push_back(std::move(package));
    return run([this] { check_for_update(app); });
  }

  std::optional<std::string> pending() { return app.state<UpdateState>().pending_version(); }

  std::shared_ptr<ScriptedFeed> feed = std::make_shared<ScriptedFeed>();
  testing::FakeApp app{testing::beta_config()};
};

const std::string PREFIX = "[Quorbit Desktop] ";

TEST_F(UpdateSlot, EmptyThenADownloadStoresItAndPrompts) {
  (void)windows::create_window(app, std::nullopt);
  const auto output = found("2.1.0", bytes("v"));
  EXPECT_EQ(output.out, PREFIX + "update 2.1.0 downloaded\n");
  EXPECT_EQ(output.err, "");
  EXPECT_EQ(pending(), "2.1.0");
  ASSERT_EQ(app.dialogs().size(), 1u);
  const auto dialog = app.dialogs()[0];
  EXPECT_EQ(dialog.title, "Quorbit Beta");
  EXPECT_EQ(dialog.message, "A new version of Quorbit Beta is ready. Restart to update?");
  EXPECT_EQ(dialog.confirm_text, "Restart now");
  EXPECT_EQ(dialog.cancel_text, "Later");
  EXPECT_EQ(dialog.parent_label, "main");
}

TEST_F(UpdateSlot, WithoutAWindowThePromptHasNoParent) {
  found("2.1.0", bytes("v"));
  ASSERT_EQ(app.dialogs().size(), 1u);
  EXPECT_EQ(app.dialogs()[0].parent_label, std::nullopt);
}

// Fails once with an empty slot and once with 2.1.0 in it: the first failure leaves the slot empty
// and prompts for nothing, the second leaves 2.1.0 in place.
TEST_F(UpdateSlot, AFailedDownloadChangesNothing) {
  auto output = found("2.1.0", std::unexpected("the signature does not match the package"));
  EXPECT_EQ(output.err,
            PREFIX + "update 2.1.0 download failed: the signature does not match the package\n");
  EXPECT_EQ(output.out, "");
  EXPECT_EQ(pending(), std::nullopt);
  EXPECT_TRUE(app.dialogs().empty());

  found("2.1.0", bytes("v"));
  output = found("2.2.0", std::unexpected("timeout"));
  EXPECT_EQ(output.err, PREFIX + "update 2.2.0 download failed: timeout\n");
  EXPECT_EQ(pending(), "2.1.0");
}

TEST_F(UpdateSlot, TheVersionAlreadyPendingIsNotDownloadedAgain) {
  found("2.1.0", bytes("v"));
  // Only a check answer is queued, no download result: the version has to be recognised as pending
  // before the feed is asked for a package.
  feed->checks.push_back(std::optional<Update>(update("2.1.0")));
  const auto output = run([this] { check_for_update(app); });
  EXPECT_EQ(output.out, "");
  EXPECT_EQ(output.err, "");
  EXPECT_EQ(feed->downloads, std::vector<std::string>{"2.1.0"});
  EXPECT_EQ(app.dialogs().size(), 1u);
}

TEST_F(UpdateSlot, ANewerVersionReplacesThePendingOneAndPromptsAgain) {
  found("2.1.0", bytes("v"));
  const auto output = found("2.2.0", bytes("w"));
  EXPECT_EQ(output.out, PREFIX + "update 2.2.0 downloaded\n");
  EXPECT_EQ(pending(), "2.2.0");
  ASSERT_EQ(app.dialogs().size(), 2u);

  // Either prompt acts on what is pending at the answer.
  feed->install_results.push_back({});
  // Dialog 0 was opened for 2.1.0, but the slot now holds 2.2.0 with "w", and the record "2.2.0:w"
  // below shows that both came from the slot.
  const auto answer = run([this] { app.answer_dialog(0, true); });
  EXPECT_EQ(answer.out, PREFIX + "installing 2.2.0 and restarting\n");
  EXPECT_EQ(feed->installs, std::vector<std::string>{"2.2.0:w"});
  EXPECT_EQ(app.restarts(), 1);
}

TEST_F(UpdateSlot, LaterKeepsItPendingAndQuitInstallsItOnce) {
  found("2.1.0", bytes("v"));
  auto output = run([this] { app.answer_dialog(0, false); });
  EXPECT_EQ(output.out, PREFIX + "update postponed to the next quit\n");
  EXPECT_EQ(pending(), "2.1.0");

  feed->install_results.push_back({});
  output = run([this] { install_on_quit(app); });
  EXPECT_EQ(output.out, PREFIX + "installing 2.1.0 on quit\n");
  EXPECT_EQ(pending(), std::nullopt);
  EXPECT_EQ(app.restarts(), 0);

  // The first quit took the update out of the slot and used the only install result, so a repeated
  // quit must stay silent.
  output = run([this] { install_on_quit(app); });
  EXPECT_EQ(output.out, "");
  EXPECT_EQ(feed->installs, std::vector<std::string>{"2.1.0:v"});
}

// A failure at quit is final: the slot is empty afterwards. A failed install before a restart
// differs, as it puts the update back for the quit to try.
TEST_F(UpdateSlot, AFailedInstallOnQuitDropsTheUpdate) {
  found("2.1.0", bytes("v"));
  feed->install_results.push_back(std::unexpected("Read-only file system"));
  const auto output = run([this] { install_on_quit(app); });
  EXPECT_EQ(output.out, PREFIX + "installing 2.1.0 on quit\n");
  EXPECT_EQ(output.err, PREFIX + "update install on quit failed: Read-only file system\n");
  EXPECT_EQ(pending(), std::nullopt);
}

TEST_F(UpdateSlot, RestartNowEmptiesTheSlotSoQuitInstallsNothing) {
  found("2.1.0", bytes("v"));
  feed->install_results.push_back({});
  run([this] { app.answer_dialog(0, true); });
  EXPECT_EQ(app.restarts(), 1);
  EXPECT_EQ(pending(), std::nullopt);
  const auto output = run([this] { install_on_quit(app); });
  EXPECT_EQ(output.out, "");
  EXPECT_EQ(feed->installs.size(), 1u);
}

TEST_F(UpdateSlot, AFailedInstallPutsTheSameUpdateBackForTheNextQuit) {
  found("2.1.0", bytes("v"));
  feed->install_results.push_back(
      std::unexpected("cannot write next to /opt/q: Permission denied"));
  auto output = run([this] { app.answer_dialog(0, true); });
  EXPECT_EQ(output.out, PREFIX + "installing 2.1.0 and restarting\n");
  EXPECT_EQ(output.err,
            PREFIX + "update install failed: cannot write next to /opt/q: Permission denied\n");
  EXPECT_EQ(app.restarts(), 0);
  EXPECT_EQ(pending(), "2.1.0");
  EXPECT_EQ(app.dialogs().size(), 1u);  // not asked again

  feed->install_results.push_back({});
  output = run([this] { install_on_quit(app); });
  EXPECT_EQ(output.out, PREFIX + "installing 2.1.0 on quit\n");
  // The same bytes appear twice although one download was scripted: the update goes back whole,
  // not just its version. The extra parentheses keep the comma in the braces from splitting the
  // macro's arguments.
  EXPECT_EQ(feed->installs, (std::vector<std::string>{"2.1.0:v", "2.1.0:v"}));
}

TEST_F(UpdateSlot, APageThatKeepsTheUserPutsTheRestartOffAndQuitInstallsLater) {
  found("2.1.0", bytes("v"));
  // Nothing clears this setting before the quit below, which installs all the same; only the
  // restart gives way to the page.
  app.set_page_keeping_user("main-2");
  auto output = run([this] { app.answer_dialog(0, true); });
  EXPECT_EQ(output.out, PREFIX +
                            "restart put off: the page in window main-2 keeps its unsaved input; "
                            "2.1.0 installs at the next quit\n");
  EXPECT_EQ(app.pages_asked(), 1);
  EXPECT_TRUE(feed->installs.empty());
  EXPECT_EQ(app.restarts(), 0);
  EXPECT_EQ(pending(), "2.1.0");

  feed->install_results.push_back({});
  output = run([this] { install_on_quit(app); });
  EXPECT_EQ(output.out, PREFIX + "installing 2.1.0 on quit\n");
  EXPECT_EQ(feed->installs, std::vector<std::string>{"2.1.0:v"});
}

// "Restart now" leaves the update in its slot until its installation starts: what happens while
// the pages are asked (the user may take minutes over a question) and while it installs.
TEST_F(UpdateSlot, AQuitWhileThePagesAreAskedForARestartInstallsTheUpdateAtQuit) {
  found("2.1.0", bytes("v"));
  feed->install_results.push_back({});
  // Runs after the answer and before the restart's own install: the quit takes 2.1.0 and the
  // single install result, so once the pages have answered the restart finds the slot empty and
  // goes no further.
  app.while_pages_asked([this] { install_on_quit(app); });
  const auto output = run([this] { app.answer_dialog(0, true); });
  // Nothing left for the restart to install, and nothing said about restarting.
  EXPECT_EQ(output.out, PREFIX + "installing 2.1.0 on quit\n");
  EXPECT_EQ(feed->installs, std::vector<std::string>{"2.1.0:v"});
  EXPECT_EQ(app.restarts(), 0);
}

TEST_F(UpdateSlot, ANewerDownloadWhileThePagesAreAskedIsTheOneInstalled) {
  found("2.1.0", bytes("v"));
  feed->install_results.push_back({});
  // Queued after found has used its own answers. The hook's check then replaces 2.1.0 with 2.2.0
  // before the installation reads the slot, so the log has the download first and 2.1.0 is not
  // installed at all.
  feed->checks.push_back(std::optional<Update>(update("2.2.0")));
  feed->download_results.push_back(bytes("w"));
  app.while_pages_asked([this] { check_for_update(app); });
  const auto output = run([this] { app.answer_dialog(0, true); });
  EXPECT_EQ(output.out,
            PREFIX + "update 2.2.0 downloaded\n" + PREFIX + "installing 2.2.0 and restarting\n");
  EXPECT_EQ(feed->installs, std::vector<std::string>{"2.2.0:w"});
  EXPECT_EQ(app.restarts(), 1);
}

TEST_F(UpdateSlot, ANewerDownloadWhileAPageKeepsTheUserStaysPending) {
  found("2.1.0", bytes("v"));
  app.set_page_keeping_user("main");
  feed->checks.push_back(std::optional<Update>(update("2.2.0")));
  feed->download_results.push_back(bytes("w"));
  app.while_pages_asked([this] { check_for_update(app); });
  const auto output = run([this] { app.answer_dialog(0, true); });
  // The line names 2.2.0 because the version is read after the pages have answered, not when the
  // user did.
  EXPECT_EQ(output.out, PREFIX + "update 2.2.0 downloaded\n" + PREFIX +
                            "restart put off: the page in window main keeps its unsaved input; "
                            "2.2.0 installs at the next quit\n");
  EXPECT_EQ(pending(), "2.2.0");
}

TEST_F(UpdateSlot, AFailedInstallDoesNotPutTheOlderUpdateOverANewerDownload) {
  found("2.1.0", bytes("v"));
  feed->install_results.push_back(std::unexpected("No space left on device"));
  feed->checks.push_back(std::optional<Update>(update("2.2.0")));
  feed->download_results.push_back(bytes("w"));
  // By the time this runs, 2.1.0 has left the slot for its installation, and the check stores
  // 2.2.0 there. The failure that follows must not put 2.1.0 back over it, so the next quit
  // installs 2.2.0.
  feed->while_installing = [this] { check_for_update(app); };
  run([this] { app.answer_dialog(0, true); });
  EXPECT_EQ(pending(), "2.2.0");
  feed->install_results.push_back({});
  const auto output = run([this] { install_on_quit(app); });
  EXPECT_EQ(output.out, PREFIX + "installing 2.2.0 on quit\n");
}

TEST_F(UpdateSlot, AnExitThatFollowsAnInstallationBeforeARestartStartsTheProgramAgain) {
  found("2.1.0", bytes("v"));
  feed->install_results.push_back({});
  run([this] { app.answer_dialog(0, true); });
  // The exit may be one the user asked for while the installation ran (its restart request then
  // comes too late to be seen): it restarts all the same, as the line said it would.
  const auto output = run([this] { install_on_quit(app); });
  EXPECT_EQ(output.out, "");
  // One restart comes from the answer and one from the quit, without a second install. In the fake
  // a restart only counts, which is why the case can go on to the quit.
  EXPECT_EQ(app.restarts(), 2);
  EXPECT_EQ(feed->installs.size(), 1u);
}

TEST_F(UpdateSlot, ANewerDownloadWaitingWhenTheInstallationBeforeARestartEndsIsInstalledBeforeIt) {
  found("2.1.0", bytes("v"));
  feed->install_results.push_back({});
  feed->install_results.push_back({});
  feed->checks.push_back(std::optional<Update>(update("2.2.0")));
  feed->download_results.push_back(bytes("w"));
  // Installing 2.1.0 empties the slot, this hook fills it with 2.2.0, and the quit installs that
  // before it restarts again: two installs and two restarts in all.
  feed->while_installing = [this] { check_for_update(app); };
  run([this] { app.answer_dialog(0, true); });
  const auto output = run([this] { install_on_quit(app); });
  EXPECT_EQ(output.out, PREFIX + "installing 2.2.0 on quit\n");
  ASSERT_EQ(feed->installs.size(), 2u);
  EXPECT_EQ(app.restarts(), 2);
}

TEST_F(UpdateSlot, RestartNowWithNothingPendingDoesNothing) {
  found("2.1.0", bytes("v"));
  feed->install_results.push_back({});
  run([this] { app.answer_dialog(0, true); });
  // Answers the same dialog a second time, with the slot already emptied by the first answer.
  const auto output = run([this] { app.answer_dialog(0, true); });
  EXPECT_EQ(output.out, "");
  EXPECT_EQ(app.restarts(), 1);
  EXPECT_EQ(feed->installs.size(), 1u);
}

TEST_F(UpdateSlot, CheckOutcomesAreLogged) {
  // An empty optional is a check that worked and found nothing new, logged on stdout; the error
  // queued after it goes to stderr.
  feed->checks.push_back(std::optional<Update>());
  feed->checks.push_back(std::unexpected("https://updates.quorbit.io/x: Connection refused"));
  auto output = run([this] { check_for_update(app); });
  EXPECT_EQ(output.out, PREFIX + "update check: up to date\n");
  output = run([this] { check_for_update(app); });
  EXPECT_EQ(output.err,
            PREFIX + "update check failed: https://updates.quorbit.io/x: Connection refused\n");
}

// An installation stops the transfers and holds the windows' input: for good at quit, and until it
// fails before a restart. A check or download that a stop ended is no failure and leaves the
// pending update as it was.
TEST_F(UpdateSlot, AnInstallationStopsTransfersAndHoldsInputUntilItFails) {
  found("2.1.0", bytes("v"));
  feed->install_results.push_back(std::unexpected("No space left on device"));
  run([this] { app.answer_dialog(0, true); });
  EXPECT_EQ(feed->stops, 0);
  // The windows took no input while it installed, and take it again now that the program goes on.
  EXPECT_EQ(app.input_holds(), (std::vector<std::string>{"Installing 2.1.0…", ""}));
  feed->install_results.push_back({});
  run([this] { app.answer_dialog(0, true); });
  // A successful install leaves its stop in force, and the list of input holds ends with the text
  // and no empty entry after it.
  EXPECT_EQ(feed->stops, 1);
  EXPECT_EQ(app.input_holds(),
            (std::vector<std::string>{"Installing 2.1.0…", "", "Installing 2.1.0…"}));

  found("2.2.0", bytes("w"));
  // A stopped check leaves no line at all; a stopped download, below, leaves one on stdout.
  // Neither is written to stderr as an error.
  feed->checks.push_back(std::unexpected(std::string(TRANSFER_STOPPED)));
  auto output = run([this] { check_for_update(app); });
  EXPECT_EQ(output.out, "");
  EXPECT_EQ(output.err, "");
  output = found("2.3.0", std::unexpected(std::string(TRANSFER_STOPPED)));
  EXPECT_EQ(output.out, PREFIX + "update 2.3.0 download stopped for an installation\n");
  EXPECT_EQ(output.err, "");
  EXPECT_EQ(pending(), "2.2.0");
  EXPECT_EQ(app.dialogs().size(), 2u);

  feed->install_results.push_back({});
  run([this] { install_on_quit(app); });
  // The quit adds its own stop to the 1 still standing and does not undo it, so the count ends at
  // 2.
  EXPECT_EQ(feed->stops, 2);
}

// Stands outside the fixture, whose constructor registers an UpdateState; the quit has to cope
// with an application that has none.
TEST(UpdateQuit, WithoutUpdateStateTheExitInstallsNothing) {
  testing::FakeApp app{testing::beta_config()};
  ::testing::internal::CaptureStdout();
  install_on_quit(app);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace quorbit::updater

namespace quorbit::updater {
namespace {

// Each application lives until the process exits. Holding it by unique_ptr keeps it at one address
// while the vector grows, so pointers handed out earlier stay good.
Output start_with(shell::AppConfig config, testing::FakeApp*& out_app) {
  static std::vector<std::unique_ptr<testing::FakeApp>>
      apps;  // the checks' thread may outlive a test
  apps.push_back(std::make_unique<testing::FakeApp>(std::move(config)));
  out_app = apps.back().get();
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  start_update_checks(*out_app);
  Output output;
  output.out = ::testing::internal::GetCapturedStdout();
  output.err = ::testing::internal::GetCapturedStderr();
  return output;
}

// The config is passed by copy and changed step by step, so that each start gets past what stopped
// the one before: an empty key, a malformed key, then a key that parses with no endpoints. The
// missing key is reported on stdout, the other two on stderr. UpdateState is registered each time,
// so asking the application for it finds an empty slot.
TEST(StartUpdateChecks, EveryOutcomeRegistersAnEmptyUpdateStateAndSaysWhy) {
  testing::FakeApp* app = nullptr;
  auto config = testing::beta_config();
  config.updater.pubkey = "";
  auto output = start_with(config, app);
  EXPECT_EQ(output.out, "[Quorbit Desktop] updates off: built without QUORBIT_UPDATER_PUBKEY\n");
  EXPECT_EQ(app->state<UpdateState>().pending_version(), std::nullopt);

  config.updater.pubkey = "bm90IGEga2V5";
  output = start_with(config, app);
  EXPECT_EQ(output.err,
            "[Quorbit Desktop] updates off: QUORBIT_UPDATER_PUBKEY is not a minisign public key: "
            "it is not a minisign public key file (a comment line, a key line)\n");
  EXPECT_EQ(app->state<UpdateState>().pending_version(), std::nullopt);

  config.updater.pubkey =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgREREOURDODRFNEQwODdCNwpSV1MzaDlEa2hOel"
      "ozWEhJUGwzMkdaN2FSS05qc0pOY212MlFOSzI1SlI5MVFmYktxazExYjRSUAo=";
  // With a key that parses, the decision moves on to the endpoints, and an empty list does not
  // count as this build's channel.
  config.updater.section_json = R"({"endpoints":[]})";
  output = start_with(config, app);
  EXPECT_EQ(output.err,
            "[Quorbit Desktop] updates off: endpoints [] are not this build's channel\n");
  EXPECT_EQ(app->state<UpdateState>().pending_version(), std::nullopt);
}

}  // namespace
}  // namespace quorbit::updater
