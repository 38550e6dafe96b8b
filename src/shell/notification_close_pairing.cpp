#include "shell/notification_close_pairing.hpp"

#include <algorithm>

namespace quorbit::shell {

ClosePairing::Decision ClosePairing::on(const Event& event) {
  if (const auto* close = std::get_if<Closed>(&event)) {
    return closed(*close);
  }
  if (const auto* focus = std::get_if<FocusTaken>(&event)) {
    return paired(focus->at, true);
  }
  return paired(std::get<Activated>(event).at, false);
}

void ClosePairing::expire(Clock::time_point now, Decision& decision) {
  while (!waiting_.empty() && now - waiting_.front().at > pairing_window) {
    decision.dismissed.push_back(waiting_.front().id);
    waiting_.pop_front();
  }
  if (focus_taken_ && now - *focus_taken_ > pairing_window) {
    focus_taken_.reset();
  }
}

ClosePairing::Decision ClosePairing::closed(const Closed& close) {
  Decision decision;
  expire(close.at, decision);
  if (focus_taken_ && waiting_.empty() && close.window_focused) {
    // The message list gives the focus first and the close a moment later. A window that has
    // lost the focus again since (the user went elsewhere) took it for something else.
    focus_taken_.reset();
    decision.clicked = close.id;
    return decision;
  }
  if (close.window_focused) {
    // Nothing the shell does for a click would change the focus: there is nothing to pair.
    decision.dismissed.push_back(close.id);
    return decision;
  }
  waiting_.push_back(Waiting{close.id, close.at, close.window_shown});
  if (waiting_.size() > kept_closes) {
    decision.dismissed.push_back(waiting_.front().id);
    waiting_.pop_front();
  }
  return decision;
}

ClosePairing::Decision ClosePairing::paired(Clock::time_point at, bool focus) {
  Decision decision;
  expire(at, decision);
  // The focus goes only with a close made while a window was shown: one shown later (the tray
  // brought it back) is not the shell's answer to a click. An activation goes with either.
  const auto latest = std::find_if(waiting_.rbegin(), waiting_.rend(),
                                   [focus](const Waiting& w) { return !focus || w.window_shown; });
  if (latest == waiting_.rend()) {
    if (focus && waiting_.empty()) {
      focus_taken_ = at;
    }
    return decision;
  }
  const bool batch = std::any_of(waiting_.begin(), waiting_.end(), [&](const Waiting& w) {
    return &w != &*latest && w.at <= latest->at && latest->at - w.at <= batch_gap;
  });
  if (!batch) {
    decision.clicked = latest->id;
  }
  // The others cannot be clicks any more: the one event there was went to the latest close.
  for (const Waiting& w : waiting_) {
    if (!decision.clicked || w.id != *decision.clicked) {
      decision.dismissed.push_back(w.id);
    }
  }
  waiting_.clear();
  focus_taken_.reset();
  return decision;
}

}  // namespace quorbit::shell
