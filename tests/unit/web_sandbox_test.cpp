/*
 * Checks the sentence that sandbox_unavailable_reason gives for a set of facts about the web
 * sandbox, or that it gives none when nothing stands in the way. The cases start from ready(),
 * whose facts yield no reason, and spoil one or more of them, so an expected reason can be put
 * down to what was changed. The trial run of bubblewrap is handed in as plain data: whether it
 * ran, its status and its output.
 */
#include "shell/web_sandbox.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorbit::shell {
namespace {

SandboxFacts ready() {
  return {.disabled_by_environment = false,
          .bubblewrap_found = true,
          .dbus_proxy_found = true,
          .trial = SandboxFacts::Trial{.ran = true, .status = 0, .output = ""}};
}

TEST(WebSandbox, each_missing_piece_is_named_and_the_first_one_missing_wins) {
  const auto with = [](auto change) {
    SandboxFacts facts = ready();
    change(facts);
    return facts;
  };
  const struct {
    SandboxFacts facts;
    std::optional<std::string> reason;
  } cases[] = {
      {ready(), std::nullopt},
      {with([](auto& f) { f.disabled_by_environment = true; }),
       "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set"},
      {with([](auto& f) {
         // With both programs gone the bubblewrap reason must win, which pins the order of the
         // checks.
         f.bubblewrap_found = false;
         f.dbus_proxy_found = false;
       }),
       "/usr/bin/bwrap is missing (Debian package bubblewrap)"},
      {with([](auto& f) { f.dbus_proxy_found = false; }),
       "/usr/bin/xdg-dbus-proxy is missing (Debian package xdg-dbus-proxy)"},
      {with([](auto& f) { f.trial.reset(); }), "bubblewrap was not tried"},
      {with([](auto& f) { f.trial = {.ran = false, .status = 0, .output = "Permission denied"}; }),
       "bubblewrap could not be started: Permission denied"},
      {with([](auto& f) {
         // The reason takes the first line of the output and drops "more" after it. In the next
         // case the output is only blanks, so the status, 134, is given in its place.
         f.trial = {.ran = true,
                    .status = 1,
                    .output =
                        "bwrap: No permissions to create a new namespace, likely because the "
                        "kernel does not allow non-privileged user namespaces.\nmore\n"};
       }),
       "bubblewrap failed: bwrap: No permissions to create a new namespace, likely because the "
       "kernel does not allow non-privileged user namespaces."},
      {with([](auto& f) { f.trial = {.ran = true, .status = 134, .output = " \n"}; }),
       "bubblewrap failed with status 134"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sandbox_unavailable_reason(c.facts), c.reason);
  }
}

TEST(WebSandbox, what_bubblewrap_says_cannot_forge_another_line) {
  SandboxFacts facts = ready();
  // Control characters come out spelled as \t, \x1b and \r, and the text is cut at the newline, so
  // the forged part is not in the reason at all.
  facts.trial = {
      .ran = true, .status = 1, .output = "bwrap: bad\tthing\x1b[2J\r\n[Quorbit Desktop] forged"};
  EXPECT_EQ(sandbox_unavailable_reason(facts), "bubblewrap failed: bwrap: bad\\tthing\\x1b[2J\\r");
}

}  // namespace
}  // namespace quorbit::shell
