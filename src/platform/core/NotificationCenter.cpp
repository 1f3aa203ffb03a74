/*
 * Keeps registrations as shared entries in a mutex-guarded vector, in registration order, each
 * with an increasing id. post copies the matching entries under the lock, then calls each handler
 * outside it. Before each call it checks the entry's removed flag, so a registration removed
 * during the post is skipped.
 */
#include "platform/core/NotificationCenter.hpp"

#include <algorithm>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter center;
  return center;
}

ObserverToken NotificationCenter::addObserver(const std::string& name, const void* sender, Handler handler) {
  if (name.empty() || !handler) return {};
  std::lock_guard lock(mutex_);
  // Ids start at 1, so id 0 stays free for the empty token.
  auto entry = std::make_shared<Entry>(Entry{nextId_++, name, sender, std::move(handler)});
  entries_.push_back(entry);
  return ObserverToken{entry->id};
}

void NotificationCenter::removeObserver(ObserverToken token) {
  if (!token) return;
  std::lock_guard lock(mutex_);
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e->id == token.id; });
  if (it == entries_.end()) return;
  (*it)->removed = true;
  entries_.erase(it);
}

void NotificationCenter::post(const std::string& name, const void* sender) {
  // Handlers run without the lock, so they may add and remove observers and post again.
  std::vector<std::shared_ptr<Entry>> matching;
  {
    std::lock_guard lock(mutex_);
    for (const auto& entry : entries_) {
      // An observer with a null sender matches every poster; otherwise the two addresses must be
      // equal.
      if (entry->name == name && (entry->sender == nullptr || entry->sender == sender)) matching.push_back(entry);
    }
  }
  const Notification notification{name, sender};
  for (const auto& entry : matching) {
    {
      std::lock_guard lock(mutex_);
      if (entry->removed) continue;
    }
    // An observer added during this post is not in `matching`, so this post does not call it.
    entry->handler(notification);
  }
}

std::size_t NotificationCenter::observerCount() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace platform
