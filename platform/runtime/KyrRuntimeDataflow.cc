// The dataflow runtime's records: compositions by identifier, their registered nodes and
// ports, and their contexts.

#include "platform/runtime/KyrRuntimeDataflow.h"

#include "common/KyrLog.h"
#include "platform/runtime/KyrRuntimeState.h"

#include <cstdlib>
#include <mutex>

namespace {

// Matches whole path segments, not just a text prefix. With "Top" as topIdentifier, "Top" and
// "Top/A" match, but "Top2" doesn't, because the character at index 3 is '2' and not '/'.
bool isUnder(std::string_view identifier, std::string_view topIdentifier) {
  if (identifier.size() < topIdentifier.size() || identifier.substr(0, topIdentifier.size()) != topIdentifier)
    return false;
  // The equal-size test comes first, so the character after the prefix is read only when there is
  // one.
  return identifier.size() == topIdentifier.size() || identifier[topIdentifier.size()] == '/';
}

}  // namespace

// An event may stand in both lists, so both are searched, but the answer depends on `started`
// alone: an event found only in `spunOff` is forgotten and still gives false. One entry per list
// is removed at most. The mutex isn't taken here.
bool KyrExecutingEvents::end(uint64_t eventId) {
  bool wasStarted = false;
  for (auto it = started.begin(); it != started.end(); ++it)
    if (*it == eventId) {
      started.erase(it);
      wasStarted = true;
      break;
    }
  for (auto it = spunOff.begin(); it != spunOff.end(); ++it)
    if (*it == eventId) {
      spunOff.erase(it);
      break;
    }
  return wasStarted;
}

// Frees the memory of the slots without looking at the values in them, so destroyContexts calls
// the release functions first. A NULL context and NULL entries in the port array are accepted.
void KyrRuntimeDataflow_destroyNodeContext(KyrNodeContext *nodeContext) {
  if (!nodeContext)
    return;
  for (size_t i = 0; i < nodeContext->portCount; ++i) {
    KyrPortContext *port = nodeContext->portContexts[i];
    if (!port)
      continue;
    free(port->data);
    if (port->triggerQueue)
      dispatch_release(port->triggerQueue);
    if (port->triggerSemaphore)
      dispatch_release(port->triggerSemaphore);
    delete port;
  }
  free(nodeContext->portContexts);
  free(nodeContext->instanceData);
  // The executing record has no destructor that releases its group, so this must happen before the
  // delete below destroys the record.
  if (nodeContext->executing && nodeContext->executing->group)
    dispatch_release(nodeContext->executing->group);
  delete nodeContext;
}

// KyrRuntimeComposition

KyrRuntimeComposition::KyrRuntimeComposition(KyrRuntimeDataflow *dataflow, std::string identifier)
    : dataflow_(dataflow), identifier_(std::move(identifier)), locks_(identifier_.c_str()) {}

void KyrRuntimeComposition::addNode(std::unique_ptr<KyrNodeMetadata> metadata) {
  if (contextsBuilt_) {
    KYR_LOG("The node %s can't join the composition %s, whose contexts are built already.",
            metadata->identifier.c_str(), identifier_.c_str());
    return;
  }
  // The index is the node's position in nodes_, taken before the push. A repeated identifier keeps
  // its first index in the map, yet the second node still gets a position of its own, so later
  // indices don't shift.
  auto [it, inserted] = nodeIndexByIdentifier_.try_emplace(metadata->identifier, nodes_.size());
  if (!inserted)
    KYR_LOG("The composition %s registers a second node named %s; the name stands for the first.",
            identifier_.c_str(), metadata->identifier.c_str());
  metadata->ports.clear();
  nodes_.push_back(std::move(metadata));
  // Keeps the lock table as large as the node table, so that each registered index has its place
  // in it.
  locks_.setNodeCount(nodes_.size());
}

void KyrRuntimeComposition::addPort(const char *portIdentifier, const char *portName, uint64_t typeIndex,
                                    const char *initialValue) {
  if (nodes_.empty() || contextsBuilt_) {
    KYR_LOG("The port %s of the composition %s has no node to join.", portIdentifier ? portIdentifier : "(none)",
            identifier_.c_str());
    return;
  }
  uint64_t nodeIndex = nodes_.size() - 1;
  auto &ports = nodes_.back()->ports;
  KyrNodeMetadata::Port port{portIdentifier ? portIdentifier : "", portName ? portName : "", typeIndex,
                             initialValue ? initialValue : ""};
  // ports.size() is read before the push, so it is the new port's index. For the third port of the
  // second node the record is nodeIndex 1, portIndex 2.
  auto [it, inserted] = portsByIdentifier_.try_emplace(port.identifier, PortRef{nodeIndex, ports.size(), typeIndex});
  if (!inserted)
    KYR_LOG("The composition %s registers a second port named %s; the name stands for the first.",
            identifier_.c_str(), port.identifier.c_str());
  ports.push_back(std::move(port));
}

KyrNodeMetadata *KyrRuntimeComposition::node(const char *nodeIdentifier) {
  if (!nodeIdentifier)
    return nullptr;
  auto it = nodeIndexByIdentifier_.find(nodeIdentifier);
  return it == nodeIndexByIdentifier_.end() ? nullptr : nodes_[it->second].get();
}

// Leaves contexts_ parallel to nodes_: a node without a create function, or whose function gives
// NULL, keeps a NULL entry, which the other methods skip.
void KyrRuntimeComposition::buildContexts() {
  contexts_.assign(nodes_.size(), nullptr);
  for (size_t i = 0; i < nodes_.size(); ++i) {
    KyrNodeMetadata &node = *nodes_[i];
    if (node.createContextForNode)
      contexts_[i] = node.createContextForNode(i);
    if (!contexts_[i])
      KYR_LOG("The composition %s made no context for its node %s.", identifier_.c_str(), node.identifier.c_str());
  }
  // From here addNode and addPort refuse further registrations, which keeps both tables the same
  // length.
  contextsBuilt_ = true;
}

// Must follow buildContexts, since contexts_ is indexed up to the node count without a check.
void KyrRuntimeComposition::applyInitialValues(KyrRuntimeState *runtimeState) {
  KyrCompositionState *state = kyrCreateCompositionState(runtimeState, identifier_.c_str());
  for (size_t i = 0; i < nodes_.size(); ++i) {
    KyrNodeMetadata &node = *nodes_[i];
    KyrNodeContext *context = contexts_[i];
    if (!node.setPortValue || !context)
      continue;
    for (size_t p = 0; p < node.ports.size() && p < context->portCount; ++p) {
      KyrPortContext *port = context->portContexts[p];
      // The flags say: not thread safe, no trigger update, no telemetry, no old value, a new
      // value. The slot holds nothing to release yet. A port registered without an initial value
      // passes "".
      if (port && port->data)
        node.setPortValue(state, node.ports[p].identifier.c_str(), node.ports[p].initialValue.c_str(), 0, 0, 0, 0, 1);
    }
  }
  kyrFreeCompositionState(state);
}

// Calling it again, or on a composition whose contexts were never built, does nothing, because the
// tables and pointers are left empty.
void KyrRuntimeComposition::destroyContexts() {
  for (size_t i = 0; i < contexts_.size(); ++i) {
    KyrNodeContext *context = contexts_[i];
    if (!context)
      continue;
    KyrNodeMetadata &node = *nodes_[i];
    for (size_t p = 0; p < context->portCount; ++p) {
      KyrPortContext *port = context->portContexts[p];
      // The type index comes from the registration, so a port beyond the registered ones has its
      // slot freed without a release call.
      if (port && port->data && node.releasePortData && p < node.ports.size())
        node.releasePortData(port->data, node.ports[p].typeIndex);
    }
    KyrRuntimeDataflow_destroyNodeContext(context);
  }
  contexts_.clear();
  KyrRuntimeDataflow_destroyNodeContext(ownCompositionContext_);
  ownCompositionContext_ = nullptr;
  // Only forgotten, not freed: for a subcomposition instance this points to a context that its
  // parent owns.
  compositionContext_ = nullptr;
  contextsBuilt_ = false;
}

// The pointer leads into the map's own element and stays valid while later ports are added.
const KyrRuntimeComposition::PortRef *KyrRuntimeComposition::port(const char *portIdentifier) const {
  if (!portIdentifier)
    return nullptr;
  auto it = portsByIdentifier_.find(portIdentifier);
  return it == portsByIdentifier_.end() ? nullptr : &it->second;
}

KyrPortContext *KyrRuntimeComposition::portContext(const PortRef &ref) const {
  KyrNodeContext *context = nodeContext(ref.nodeIndex);
  if (!context || ref.portIndex >= context->portCount)
    return nullptr;
  return context->portContexts[ref.portIndex];
}

// Resolved on first use and then cached. A failed search isn't cached, so a call made before the
// parent's contexts exist can succeed later. The search takes compositionsMutex_ through find, so
// the caller must not hold that mutex.
KyrNodeContext *KyrRuntimeComposition::compositionContext() {
  if (KyrNodeContext *known = compositionContext_.load(std::memory_order_acquire))
    return known;
  // A subcomposition instance "<parent>/<instance>" stands in its parent as the node <instance>.
  size_t slash = identifier_.rfind('/');
  if (slash == std::string::npos)
    return nullptr;
  // For "Top/A/B" the last slash is at index 5, so the parent is "Top/A" and the node looked up in
  // it is "B".
  KyrRuntimeComposition *parent = dataflow_->find(std::string_view(identifier_).substr(0, slash));
  if (!parent)
    return nullptr;
  auto it = parent->nodeIndexByIdentifier_.find(identifier_.substr(slash + 1));
  if (it == parent->nodeIndexByIdentifier_.end())
    return nullptr;
  KyrNodeContext *context = parent->nodeContext(it->second);
  if (!context)
    return nullptr;
  // Set before the release store below, so a thread that reads the cached context also sees its
  // instance.
  if (context->executing)
    context->executing->instance = this;
  compositionContext_.store(context, std::memory_order_release);
  return context;
}

// Takes ownership of the context and frees the one held before. Filling the cache here is what
// lets compositionContext answer for an identifier without a slash.
void KyrRuntimeComposition::setOwnCompositionContext(KyrNodeContext *context) {
  KyrRuntimeDataflow_destroyNodeContext(ownCompositionContext_);
  ownCompositionContext_ = context;
  if (context && context->executing)
    context->executing->instance = this;
  compositionContext_ = context;
}

// KyrRuntimeDataflow

KyrRuntimeDataflow::KyrRuntimeDataflow(KyrRuntimeState *runtimeState)
    : runtimeState_(runtimeState),
      triggerWorkersScheduled_(dispatch_group_create()),
      workersScheduled_(dispatch_group_create()) {}

KyrRuntimeDataflow::~KyrRuntimeDataflow() {
  // Workers may still use contexts and slots, so nothing is torn down until their group is empty.
  waitForWorkers();
  for (auto &composition : compositions_)
    composition->destroyContexts();
  setSubscriber(nullptr);
  dispatch_release(triggerWorkersScheduled_);
  dispatch_release(workersScheduled_);
}

KyrRuntimeComposition *KyrRuntimeDataflow::find(std::string_view identifier) {
  std::shared_lock<std::shared_mutex> lock(compositionsMutex_);
  auto it = byIdentifier_.find(identifier);
  return it == byIdentifier_.end() ? nullptr : it->second;
}

// The exclusive lock covers both the search and the insertion, so two threads asking for the same
// identifier get the same composition.
KyrRuntimeComposition *KyrRuntimeDataflow::findOrAdd(std::string_view identifier) {
  std::unique_lock<std::shared_mutex> lock(compositionsMutex_);
  auto it = byIdentifier_.find(identifier);
  if (it != byIdentifier_.end())
    return it->second;
  compositions_.push_back(std::make_unique<KyrRuntimeComposition>(this, std::string(identifier)));
  KyrRuntimeComposition *composition = compositions_.back().get();
  byIdentifier_.emplace(composition->identifier(), composition);
  return composition;
}

std::vector<KyrRuntimeComposition *> KyrRuntimeDataflow::compositionsUnder(std::string_view topIdentifier) {
  std::shared_lock<std::shared_mutex> lock(compositionsMutex_);
  std::vector<KyrRuntimeComposition *> found;
  for (auto &composition : compositions_)
    if (isUnder(composition->identifier(), topIdentifier))
      found.push_back(composition.get());
  return found;
}

std::vector<KyrRuntimeComposition *> KyrRuntimeDataflow::allCompositions() {
  std::shared_lock<std::shared_mutex> lock(compositionsMutex_);
  std::vector<KyrRuntimeComposition *> found;
  for (auto &composition : compositions_)
    found.push_back(composition.get());
  return found;
}

// The caller becomes the owner and must call destroyContexts itself, since destroying a
// composition doesn't free its contexts. Pointers obtained earlier stay valid only as long as the
// returned records live.
std::vector<std::unique_ptr<KyrRuntimeComposition>> KyrRuntimeDataflow::detachCompositionsUnder(
    std::string_view topIdentifier) {
  std::unique_lock<std::shared_mutex> lock(compositionsMutex_);
  std::vector<std::unique_ptr<KyrRuntimeComposition>> detached;
  for (auto it = compositions_.begin(); it != compositions_.end();) {
    if (isUnder((*it)->identifier(), topIdentifier)) {
      // Must come before the move, which leaves *it empty and its identifier out of reach.
      byIdentifier_.erase((*it)->identifier());
      detached.push_back(std::move(*it));
      it = compositions_.erase(it);
    } else {
      ++it;
    }
  }
  return detached;
}

void KyrRuntimeDataflow::workerScheduled() {
  dispatch_group_enter(workersScheduled_);
  ++activeWorkers;
}

void KyrRuntimeDataflow::workerEnded() {
  // Counted down before the group is left, because this record may be gone afterwards.
  --activeWorkers;
  // The waiter may destroy this record as soon as the group empties: keep the group alive
  // until the leave has returned.
  dispatch_group_t group = workersScheduled_;
  dispatch_retain(group);
  dispatch_group_leave(group);
  dispatch_release(group);
}

void KyrRuntimeDataflow::waitForWorkers() {
  dispatch_group_wait(workersScheduled_, DISPATCH_TIME_FOREVER);
}

KyrRuntimeDataflow *KyrRuntimeDataflow_of(KyrRuntimeState *runtimeState) {
  return runtimeState ? &runtimeState->getDataflow() : nullptr;
}

KyrRuntimeDataflow *KyrRuntimeDataflow_of(const KyrCompositionState *compositionState) {
  return compositionState ? KyrRuntimeDataflow_of(compositionState->runtimeState) : nullptr;
}

KyrRuntimeComposition *KyrRuntimeDataflow_findComposition(const KyrCompositionState *compositionState) {
  KyrRuntimeDataflow *dataflow = KyrRuntimeDataflow_of(compositionState);
  if (!dataflow || !compositionState->compositionIdentifier)
    return nullptr;
  return dataflow->find(compositionState->compositionIdentifier);
}
