#pragma once
// Parameters of an audio unit. A parameter's value is an atomic float, so the render thread
// reads it without a lock. Setting a value through the tree calls every registered observer
// on the setting thread; an observer is registered with a token and stays until its token is
// removed or the tree goes.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/RenderEvents.hpp"

namespace platform {

class AUParameterTree;

/// One parameter: address, names, range and current value.
class AUParameter {
 public:
  AUParameter(std::string identifier, std::string displayName, AUParameterAddress address, AUValue minValue,
              AUValue maxValue, AUValue defaultValue, std::string unitName);

  const std::string& identifier() const { return identifier_; }
  const std::string& displayName() const { return displayName_; }
  AUParameterAddress address() const { return address_; }
  AUValue minValue() const { return min_; }
  AUValue maxValue() const { return max_; }
  AUValue defaultValue() const { return default_; }
  const std::string& unitName() const { return unitName_; }

  /// The current value (any thread).
  AUValue value() const { return value_.load(std::memory_order_relaxed); }
  /// Stores `value` clamped into the range and tells the tree's observers. NaN is ignored.
  void setValue(AUValue value);

 private:
  friend class AUParameterTree;
  std::string identifier_;
  std::string displayName_;
  AUParameterAddress address_;
  AUValue min_, max_, default_;
  std::string unitName_;
  std::atomic<AUValue> value_;
  std::weak_ptr<AUParameterTree> tree_;
};

using AUParameterObserverToken = uint64_t;
using AUParameterObserver = std::function<void(AUParameterAddress, AUValue)>;

class AUParameterTree : public std::enable_shared_from_this<AUParameterTree> {
 public:
  /// A tree over `parameters` (addresses should be distinct; the first one wins).
  static std::shared_ptr<AUParameterTree> create(std::vector<std::shared_ptr<AUParameter>> parameters);

  const std::vector<std::shared_ptr<AUParameter>>& allParameters() const { return parameters_; }
  /// The parameter with `address`, or null.
  std::shared_ptr<AUParameter> parameterWithAddress(AUParameterAddress address) const;

  /// Registers `observer`; the token is never 0.
  AUParameterObserverToken tokenByAddingParameterObserver(AUParameterObserver observer);
  void removeParameterObserver(AUParameterObserverToken token);
  /// Drops every observer (the unit that owns the tree goes).
  void removeAllParameterObservers();
  std::size_t observerCount() const;

 private:
  AUParameterTree() = default;
  friend class AUParameter;
  void notify(AUParameterAddress address, AUValue value);

  std::vector<std::shared_ptr<AUParameter>> parameters_;
  mutable std::mutex observersMutex_;
  std::vector<std::pair<AUParameterObserverToken, std::shared_ptr<AUParameterObserver>>> observers_;
  AUParameterObserverToken nextToken_ = 1;
};

}  // namespace platform
