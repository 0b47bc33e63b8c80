// Timing marks along CTransformFilter's receive path, for the benchmark's
// build of the framework (ZELT_RECEIVE_MARKS defined). In every other build
// they compile to nothing.
#ifndef ZELT_BASECLASSES_RECEIVEMARKS_H
#define ZELT_BASECLASSES_RECEIVEMARKS_H

// In the order in which one media sample passes them.
enum ReceiveMarkId {
  RECEIVE_MARK_ENTER,      // the input pin's Receive entered
  RECEIVE_MARK_LOCKED,     // receive lock taken
  RECEIVE_MARK_CHECKED,    // streaming state checked
  RECEIVE_MARK_PROPS,      // the input sample's properties read
  RECEIVE_MARK_TYPE,       // its media type checked
  RECEIVE_MARK_BUFFER,     // an output sample from the allocator
  RECEIVE_MARK_OUTPROPS,   // the input's properties set on it
  RECEIVE_MARK_TRANSFORM,  // Transform returned
  RECEIVE_MARK_DELIVER,    // delivered downstream
  RECEIVE_MARK_RELEASE,    // output sample released
  RECEIVE_MARK_EXIT,       // receive lock released
  RECEIVE_MARK_COUNT
};

#ifdef ZELT_RECEIVE_MARKS
// Hands the mark to ZeltReceiveMark(int), when the program exports one.
void ReceiveMark(ReceiveMarkId id);
#define RECEIVE_MARK(id) ReceiveMark(id)
#else
#define RECEIVE_MARK(id) ((void)0)
#endif

#endif
