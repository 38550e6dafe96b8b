#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "shell/web/fault_page.hpp"

namespace quorbit::shell {

enum class LoadFailureKind {
  offline,      // the computer has no network
  unreachable,  // the network is there, the server did not answer
  certificate,  // the server's certificate was refused
};

// How long a window waits before it loads a failed page again, after `attempt` failed retries.
std::chrono::seconds retry_delay(unsigned attempt);

// A refused certificate is never retried by itself: only the user, or a fixed server, ends it.
bool retries_automatically(LoadFailureKind kind);

// The page a window shows for a failed load of `url`; `next_retry` when one is planned.
FaultPage load_failure_page(LoadFailureKind kind, std::string_view url,
                            std::optional<std::chrono::seconds> next_retry);

}  // namespace quorbit::shell
