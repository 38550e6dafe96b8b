#include "shell/notifications/notification_close_pairing.hpp"

#include <algorithm>

namespace quorbit::shell {

ClosePairing::Decision ClosePairing::on(const Event& event) {
  if (const auto* close = std::get_if<Closed>(&event)) {
    return closed(*close);
  }
  if (const auto* focus = std::get_if<FocusTaken>(&event)) {
    return focused(focus->at);
  }
  if (const auto* activation = std::get_if<Activated>(&event)) {
    return activated(activation->at);
  }
  return woken(std::get<Woken>(event).at);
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

const ClosePairing::Waiting* ClosePairing::latest(Clock::time_point at, bool focus) const {
  // The focus goes only with a close made while a window was shown: one shown later (the tray
  // brought it back) is not the shell's answer to a click. An activation goes with either.
  for (auto w = waiting_.rbegin(); w != waiting_.rend(); ++w) {
    if (w->at <= at && at - w->at <= pairing_window && (!focus || w->window_shown)) {
      return &*w;
    }
  }
  return nullptr;
}

void ClosePairing::decide(const Waiting& chosen, Decision& decision) {
  const bool batch = std::any_of(waiting_.begin(), waiting_.end(), [&](const Waiting& w) {
    return &w != &chosen && w.at <= chosen.at && chosen.at - w.at <= batch_gap;
  });
  if (!batch) {
    decision.clicked = chosen.id;
  }
  // The others cannot be clicks any more: the one event there was went to the chosen close.
  for (const Waiting& w : waiting_) {
    if (&w != &chosen || batch) {
      decision.dismissed.push_back(w.id);
    }
  }
  waiting_.clear();
  focus_taken_.reset();
}

ClosePairing::Decision ClosePairing::closed(const Closed& close) {
  Decision decision;
  expire(close.at, decision);
  if (focus_taken_ && close.window_focused) {
    // The message list gives the focus first and the close a moment later; a close waiting from
    // before that focus was dismissed. A window that has lost the focus again since (the user went
    // elsewhere) took it for something else.
    focus_taken_.reset();
    for (const Waiting& w : waiting_) {
      decision.dismissed.push_back(w.id);
    }
    waiting_.clear();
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

ClosePairing::Decision ClosePairing::focused(Clock::time_point at) {
  Decision decision;
  expire(at, decision);
  const Waiting* chosen = latest(at, true);
  if (chosen != nullptr && at - chosen->at <= own_close_wait) {
    decide(*chosen, decision);
    return decision;
  }
  focus_taken_ = at;
  if (chosen != nullptr) {
    decision.wake_at = at + own_close_wait;
  }
  return decision;
}

ClosePairing::Decision ClosePairing::woken(Clock::time_point at) {
  Decision decision;
  if (focus_taken_ && at - *focus_taken_ >= own_close_wait) {
    // No close of its own followed the focus: it went with the one before it, however late it
    // came (a busy machine).
    if (const Waiting* chosen = latest(*focus_taken_, true)) {
      decide(*chosen, decision);
    }
  }
  expire(at, decision);
  return decision;
}

ClosePairing::Decision ClosePairing::activated(Clock::time_point at) {
  Decision decision;
  expire(at, decision);
  if (const Waiting* chosen = latest(at, false)) {
    decide(*chosen, decision);
  }
  return decision;
}

}  // namespace quorbit::shell
