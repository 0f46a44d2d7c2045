#pragma once
// The queue base shared by serial, concurrent, global and main queues.

#include "platform/dispatch/KyrDispatchObject.h"
#include "platform/dispatch/KyrDispatchPool.h"

#include <string>
#include <vector>

struct dispatch_queue_attr_s {
  bool concurrent;
  KyrDispatchBand band;
};

struct dispatch_queue_s : dispatch_object_s {
  dispatch_queue_s(const char *label, KyrDispatchBand band, bool immortal);
  ~dispatch_queue_s() override;

  /// Queues `work`; returns at once.
  virtual void async(KyrDispatchWork &&work) = 0;
  /// Runs `work` on this queue; returns once it has run.
  virtual void sync(KyrDispatchWork &&work) = 0;
  /// Runs what this queue handed to the pool (on a pool thread).
  virtual void perform(KyrDispatchWork &&work) = 0;

  void setSpecific(const void *key, void *context, dispatch_function_t destructor);
  void *getSpecific(const void *key);

  const std::string label;
  const KyrDispatchBand band;

 private:
  struct Specific {
    const void *key;
    void *context;
    dispatch_function_t destructor;
  };
  std::mutex specificsMutex;
  std::vector<Specific> specifics;
};

/// The main queue (KyrDispatchMainQueue.cc).
dispatch_queue_t KyrDispatch_mainQueue();
