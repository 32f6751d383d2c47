#ifndef APP_CORE_SIGPIPE_H_
#define APP_CORE_SIGPIPE_H_

// A peer that closes a connection must not end the process: when SIGPIPE's
// current action can be read and is not "ignore", it becomes "ignore".
// True when SIGPIPE is ignored afterwards.
bool IgnoreSigPipe();

#endif  // APP_CORE_SIGPIPE_H_
