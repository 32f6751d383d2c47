#ifndef QVPLAYER_MESSAGEARG_H_
#define QVPLAYER_MESSAGEARG_H_

// Argument tuples of the player's posted messages, carried as
// talk_base::ScopedMessageData and freed by the handler after use.
template <class A1>
struct MessageArg1 {
  A1 arg1;
};

template <class A1, class A2>
struct MessageArg2 {
  A1 arg1;
  A2 arg2;
};

template <class A1, class A2, class A3, class A4>
struct MessageArg4 {
  A1 arg1;
  A2 arg2;
  A3 arg3;
  A4 arg4;
};

#endif  // QVPLAYER_MESSAGEARG_H_
