/*
 * Keeps the main thread's graph, a list of attached nodes and a list of bus-to-bus connections,
 * and turns it into render plans that the driver's callback plays. Each change to nodes,
 * connections or observers calls graphChanged, which does nothing until prepare() has run; after
 * that it walks back from the output node to get the pull order, gives each reached node one
 * stereo slice of buffer in a single storage vector, and passes the new Plan to plan_.
 * renderInterleaved takes one plan per driver callback, then for each slice runs the observers,
 * renders each step, applies each node's volume and interleaves the output node's buffer into the
 * driver's block. make() must build the engine before the output node is attached, because attach
 * relies on weak_from_this.
 */
#include "platform/audio/AVAudioEngine.hpp"

#include <algorithm>
#include <set>

#include "platform/core/Console.hpp"

namespace platform {

// One immutable render plan: steps in pull order, each reading its input buffers and writing its
// own, all of them pointing into storage.
struct AVAudioEngine::Plan {
  struct Step {
    AVAudioNode* node;
    std::vector<AudioBufferPair> inputs;
    AudioBufferPair output;
  };
  std::vector<std::shared_ptr<AVAudioNode>> keep;  // keeps the nodes alive while rendering
  std::vector<std::shared_ptr<RenderObserver>> observers;
  std::vector<Step> steps;
  // Two kMaximumSlice runs of floats per planned node, left then right; the steps hold raw
  // pointers into it, so it is never resized once they are handed out.
  std::vector<float> storage;
  // The output node's buffer pair, copied into the driver's block after every slice.
  AudioBufferPair final{};
};

std::shared_ptr<AVAudioEngine> AVAudioEngine::make(std::unique_ptr<AudioOutputDriver> driver) {
  if (!driver) driver = AudioOutputDriver::makeDefault();
  // The constructor is private, so make_shared cannot reach it.
  std::shared_ptr<AVAudioEngine> engine(new AVAudioEngine(std::move(driver)));
  engine->output_ = AVAudioOutputNode::make(engine->driver_->format());
  // Done after the shared_ptr exists: attach stores weak_from_this(), which is empty while the
  // object is still under construction.
  engine->attach(engine->output_);
  return engine;
}

AVAudioEngine::AVAudioEngine(std::unique_ptr<AudioOutputDriver> driver) : driver_(std::move(driver)) {}

AVAudioEngine::~AVAudioEngine() {
  // The driver goes first because its render callback captures this engine.
  driver_->stop();
  for (auto& node : nodes_) node->engine_.reset();
}

void AVAudioEngine::attach(const std::shared_ptr<AVAudioNode>& node) {
  if (!node) return;
  // A node linked to a live engine is never taken twice: attaching it again to this engine does
  // nothing, and another engine's node only gets the message.
  if (auto owner = node->engine_.lock()) {
    if (owner.get() != this) printNow("AVAudioEngine::attach(): the node " + node->description() + " belongs to another engine.");
    return;
  }
  node->engine_ = weak_from_this();
  nodes_.push_back(node);
  graphChanged();
}

void AVAudioEngine::detach(const std::shared_ptr<AVAudioNode>& node) {
  // The output node stays attached for the engine's whole life; a null or unattached node is
  // ignored.
  if (!node || !isAttached(node) || node == output_) return;
  // Every connection touching the node goes; the bus formats already recorded on the nodes at the
  // other ends stay.
  std::erase_if(connections_, [&](const Connection& c) { return c.source == node || c.destination == node; });
  std::erase(nodes_, node);
  // So the next mainMixerNode() call makes, attaches and connects a fresh mixer.
  if (node == mainMixer_) mainMixer_.reset();
  node->engine_.reset();
  graphChanged();
}

bool AVAudioEngine::isAttached(const std::shared_ptr<AVAudioNode>& node) const {
  return node && std::find(nodes_.begin(), nodes_.end(), node) != nodes_.end();
}

OSStatus AVAudioEngine::connect(const std::shared_ptr<AVAudioNode>& source,
                                const std::shared_ptr<AVAudioNode>& destination, uint32_t fromBus, uint32_t toBus,
                                const std::optional<AVAudioFormat>& format) {
  if (!isAttached(source) || !isAttached(destination)) {
    printNow("AVAudioEngine::connect(): both nodes must be attached to the engine.");
    return paramErr;
  }
  if (source == destination || fromBus >= source->numberOfOutputs() || toBus >= destination->numberOfInputs()) {
    printNow("AVAudioEngine::connect(): no such bus (" + std::to_string(fromBus) + " -> " + std::to_string(toBus) + ").");
    return paramErr;
  }
  const AVAudioFormat used = format.value_or(source->outputFormatForBus(fromBus));
  // Written as !(x > 0) so a NaN rate fails too.
  if (!(used.sampleRate > 0) || used.channelCount == 0) {
    printNow("AVAudioEngine::connect(): invalid format " + used.description() + ".");
    return paramErr;
  }
  // At most one connection per output bus and per input bus: connecting A:0 to M:2 drops an
  // earlier A:0 to B:0 and an earlier C:0 to M:2.
  std::erase_if(connections_, [&](const Connection& c) {
    return (c.source == source && c.sourceBus == fromBus) || (c.destination == destination && c.destinationBus == toBus);
  });
  connections_.push_back({source, fromBus, destination, toBus, used});
  source->setOutputFormat(fromBus, used);
  destination->setInputFormat(toBus, used);
  graphChanged();
  return noErr;
}

OSStatus AVAudioEngine::connect(const std::shared_ptr<AVAudioNode>& source,
                                const std::shared_ptr<AVAudioNode>& destination,
                                const std::optional<AVAudioFormat>& format) {
  uint32_t toBus = 0;
  // For a mixer, the lowest input bus that no other source uses; the source's own connection does
  // not count. With buses 0 and 1 taken by others and this source on bus 3, it gets bus 2, and
  // connect then drops its bus-3 connection.
  if (std::dynamic_pointer_cast<AVAudioMixerNode>(destination)) {
    std::set<uint32_t> used;
    for (const auto& c : connections_) {
      if (c.destination == destination && c.source != source) used.insert(c.destinationBus);
    }
    while (used.count(toBus) != 0) ++toBus;
  }
  return connect(source, destination, 0, toBus, format);
}

void AVAudioEngine::disconnectNodeInput(const std::shared_ptr<AVAudioNode>& node) {
  // graphChanged only runs when something was actually removed, here and in the two overloads
  // below.
  const auto before = connections_.size();
  std::erase_if(connections_, [&](const Connection& c) { return c.destination == node; });
  if (before != connections_.size()) graphChanged();
}

void AVAudioEngine::disconnectNodeInput(const std::shared_ptr<AVAudioNode>& node, uint32_t bus) {
  const auto before = connections_.size();
  std::erase_if(connections_, [&](const Connection& c) { return c.destination == node && c.destinationBus == bus; });
  if (before != connections_.size()) graphChanged();
}

void AVAudioEngine::disconnectNodeOutput(const std::shared_ptr<AVAudioNode>& node) {
  const auto before = connections_.size();
  std::erase_if(connections_, [&](const Connection& c) { return c.source == node; });
  if (before != connections_.size()) graphChanged();
}

std::optional<AVAudioEngine::ConnectionPoint> AVAudioEngine::inputConnectionPoint(
    const std::shared_ptr<AVAudioNode>& node, uint32_t bus) const {
  for (const auto& c : connections_) {
    // The first match is the only one, since connect keeps one connection per input bus.
    if (c.destination == node && c.destinationBus == bus) return ConnectionPoint{c.source, c.sourceBus};
  }
  return std::nullopt;
}

std::vector<AVAudioEngine::ConnectionPoint> AVAudioEngine::outputConnectionPoints(
    const std::shared_ptr<AVAudioNode>& node, uint32_t bus) const {
  std::vector<ConnectionPoint> points;
  for (const auto& c : connections_) {
    if (c.source == node && c.sourceBus == bus) points.push_back({c.destination, c.destinationBus});
  }
  return points;
}

std::shared_ptr<AVAudioMixerNode> AVAudioEngine::mainMixerNode() {
  if (!mainMixer_) {
    mainMixer_ = AVAudioMixerNode::make();
    attach(mainMixer_);
    // The output node reports the device format for any bus, so the mixer's output takes the
    // device format.
    connect(mainMixer_, output_, 0, 0, output_->inputFormatForBus(0));
  }
  return mainMixer_;
}

void AVAudioEngine::graphChanged() {
  // Before prepare() the graph is only recorded; prepare() builds the first plan.
  if (!prepared_) return;
  const double rate = sampleRate();
  auto plan = std::make_unique<Plan>();

  // Pull order: every node after the nodes that feed it, starting from the output.
  std::vector<AVAudioNode*> order;
  std::set<AVAudioNode*> done, visiting;
  // Held in a std::function so the lambda can call itself.
  std::function<void(const std::shared_ptr<AVAudioNode>&)> visit = [&](const std::shared_ptr<AVAudioNode>& node) {
    // A node met again while its own inputs are still being walked is skipped, so a cycle still
    // yields an order; the destination of the skipped connection is listed before its source and
    // reads that source's buffer as the previous slice left it.
    if (done.count(node.get()) != 0 || visiting.count(node.get()) != 0) return;  // cycles are cut
    visiting.insert(node.get());
    for (const auto& c : connections_) {
      if (c.destination == node) visit(c.source);
    }
    visiting.erase(node.get());
    done.insert(node.get());
    order.push_back(node.get());
    // Nodes not reachable from the output node are neither prepared nor rendered.
    plan->keep.push_back(node);
  };
  visit(output_);

  const std::size_t slice = kMaximumSlice;
  // Three planned nodes give 3 * 2 * 1024 = 6144 zeroed floats.
  plan->storage.assign(order.size() * 2 * slice, 0.0f);
  std::map<AVAudioNode*, AudioBufferPair> buffers;
  for (std::size_t i = 0; i < order.size(); ++i) {
    float* base = plan->storage.data() + i * 2 * slice;
    buffers[order[i]] = {base, base + slice};
  }
  for (AVAudioNode* node : order) {
    // Runs on the main thread for each planned node, on every rebuild.
    node->prepareForRender(rate, kMaximumSlice);
    Plan::Step step{node, {}, buffers[node]};
    std::vector<const Connection*> inputs;
    for (const auto& c : connections_) {
      if (c.destination.get() == node && buffers.count(c.source.get()) != 0) inputs.push_back(&c);
    }
    // Inputs go in bus order but without gaps: buses 0 and 5 become span entries 0 and 1.
    std::sort(inputs.begin(), inputs.end(),
              [](const Connection* a, const Connection* b) { return a->destinationBus < b->destinationBus; });
    for (const Connection* c : inputs) step.inputs.push_back(buffers[c->source.get()]);
    plan->steps.push_back(std::move(step));
  }
  plan->final = buffers[output_.get()];
  // Observers are shared, so one removed later keeps what it captured alive for as long as this
  // plan is kept.
  for (const auto& [token, observer] : observers_) plan->observers.push_back(observer);

  plan_.publish(std::move(plan));
  if (!running_.load(std::memory_order_acquire)) plan_.settle();
}

void AVAudioEngine::prepare() {
  prepared_ = true;
  graphChanged();
}

std::optional<AudioError> AVAudioEngine::start() {
  if (running_.load(std::memory_order_acquire)) return std::nullopt;
  if (!prepared_) prepare();
  // Set before the driver starts, so graphChanged calls made while the callback may already run no
  // longer settle the handoff; undone if the driver fails.
  running_.store(true, std::memory_order_release);
  auto error = driver_->start([this](float* out, uint32_t frames) { renderInterleaved(out, frames); });
  if (error) {
    running_.store(false, std::memory_order_release);
    plan_.settle();
    return error;
  }
  // Stays true across pause(), so stop() still stops the driver after a pause.
  driverActive_ = true;
  return std::nullopt;
}

void AVAudioEngine::pause() {
  if (!running_.load(std::memory_order_acquire)) return;
  driver_->pause();
  // sampleTime_ and the plan are kept, so a later start() resumes the clock where it stopped.
  running_.store(false, std::memory_order_release);
}

void AVAudioEngine::stop() {
  if (driverActive_) driver_->stop();
  driverActive_ = false;
  running_.store(false, std::memory_order_release);
  plan_.settle();
  sampleTime_.store(0, std::memory_order_release);
}

uint64_t AVAudioEngine::addPreRenderObserver(RenderObserver observer) {
  // Tokens count up from 1; 0 is never handed out.
  const uint64_t token = nextObserver_++;
  observers_[token] = std::make_shared<RenderObserver>(std::move(observer));
  graphChanged();
  return token;
}

void AVAudioEngine::removePreRenderObserver(uint64_t token) {
  if (observers_.erase(token) != 0) graphChanged();
}

bool AVAudioEngine::releaseRetiredPlans() {
  plan_.collect();
  return keepsOnlyNewestPlan();
}

bool AVAudioEngine::keepsOnlyNewestPlan() const { return plan_.onlyNewestKept(); }

// out holds frames stereo frames interleaved left, right. 2500 frames render as slices of 1024,
// 1024 and 452 frames with sample times t, t + 1024 and t + 2048.
void AVAudioEngine::renderInterleaved(float* out, uint32_t frames) {
  // Taken once per callback, so every slice of a callback uses the same plan.
  Plan* plan = plan_.acquire();
  uint32_t done = 0;
  while (done < frames) {
    const uint32_t n = std::min(kMaximumSlice, frames - done);
    const AUEventSampleTime time = sampleTime_.load(std::memory_order_relaxed);
    float* target = out + static_cast<std::size_t>(done) * 2;
    if (plan != nullptr) {
      for (const auto& observer : plan->observers) (*observer)(time, n);
      for (auto& step : plan->steps) {
        step.node->render(time, n, step.inputs, step.output);
        const float volume = step.node->volume();
        // Scales the node's own buffer in place, so every node downstream hears the scaled sound;
        // a volume of exactly 1 costs nothing.
        if (volume != 1.0f) {
          for (uint32_t i = 0; i < n; ++i) {
            step.output.left[i] *= volume;
            step.output.right[i] *= volume;
          }
        }
      }
      for (uint32_t i = 0; i < n; ++i) {
        target[2 * i] = plan->final.left[i];
        target[2 * i + 1] = plan->final.right[i];
      }
    } else {
      // Without a plan the block is silent, yet the sample clock still advances.
      std::fill_n(target, static_cast<std::size_t>(n) * 2, 0.0f);
    }
    sampleTime_.store(time + n, std::memory_order_release);
    done += n;
  }
  // Counts callbacks, not slices.
  cycles_.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace platform
