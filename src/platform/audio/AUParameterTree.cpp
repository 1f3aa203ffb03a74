/*
 * Keeps each parameter's value in range and routes every change through its tree to the observers
 * registered there. A parameter points back to its tree weakly, so once the tree is gone it still
 * stores values but notifies no one.
 */
#include "platform/audio/AUParameterTree.hpp"

#include <algorithm>
#include <cmath>

namespace platform {

// The default is clamped too, so the value starts in range: min 0, max 1 and default 2 start at 1.
AUParameter::AUParameter(std::string identifier, std::string displayName, AUParameterAddress address,
                         AUValue minValue, AUValue maxValue, AUValue defaultValue, std::string unitName)
    : identifier_(std::move(identifier)),
      displayName_(std::move(displayName)),
      address_(address),
      min_(minValue),
      max_(maxValue),
      default_(std::clamp(defaultValue, minValue, maxValue)),
      unitName_(std::move(unitName)),
      value_(default_) {}

void AUParameter::setValue(AUValue value) {
  // Checked first because std::clamp passes NaN through unchanged, since every comparison with it
  // is false.
  if (std::isnan(value)) return;
  const AUValue stored = std::clamp(value, min_, max_);
  value_.store(stored, std::memory_order_relaxed);
  if (auto tree = tree_.lock()) tree->notify(address_, stored);
}

std::shared_ptr<AUParameterTree> AUParameterTree::create(std::vector<std::shared_ptr<AUParameter>> parameters) {
  // The private constructor rules out make_shared here; the tree must be shared-owned for the
  // parameters' weak back-pointers to lock.
  std::shared_ptr<AUParameterTree> tree(new AUParameterTree());
  for (auto& p : parameters) {
    if (p) p->tree_ = tree;
  }
  std::erase(parameters, nullptr);
  tree->parameters_ = std::move(parameters);
  return tree;
}

std::shared_ptr<AUParameter> AUParameterTree::parameterWithAddress(AUParameterAddress address) const {
  for (const auto& p : parameters_) {
    if (p->address() == address) return p;
  }
  return nullptr;
}

AUParameterObserverToken AUParameterTree::tokenByAddingParameterObserver(AUParameterObserver observer) {
  std::lock_guard lock(observersMutex_);
  // Tokens start at 1 and grow under the lock, so each one is distinct and 0 is never handed out.
  const AUParameterObserverToken token = nextToken_++;
  observers_.emplace_back(token, std::make_shared<AUParameterObserver>(std::move(observer)));
  return token;
}

void AUParameterTree::removeParameterObserver(AUParameterObserverToken token) {
  std::lock_guard lock(observersMutex_);
  std::erase_if(observers_, [token](const auto& entry) { return entry.first == token; });
}

void AUParameterTree::removeAllParameterObservers() {
  std::lock_guard lock(observersMutex_);
  observers_.clear();
}

std::size_t AUParameterTree::observerCount() const {
  std::lock_guard lock(observersMutex_);
  return observers_.size();
}

void AUParameterTree::notify(AUParameterAddress address, AUValue value) {
  // Observers run outside the lock, so one may add or remove observers.
  std::vector<std::shared_ptr<AUParameterObserver>> targets;
  {
    std::lock_guard lock(observersMutex_);
    for (const auto& entry : observers_) targets.push_back(entry.second);
  }
  // The snapshot's shared pointers keep each observer alive, so one removed while this loop runs
  // may still be called once in this round.
  for (const auto& observer : targets) {
    if (*observer) (*observer)(address, value);
  }
}

}  // namespace platform
