#pragma once

namespace nolari {

class AppContainer;
class ShutdownInhibitor;

// Keeps `inhibitor` wanted exactly while the container has a call to keep: while one records or
// is being stored (the same condition the quit guard asks on). Both must outlive the link.
void holdShutdownWhileCallsAreKept(AppContainer* container, ShutdownInhibitor* inhibitor);

} // namespace nolari
