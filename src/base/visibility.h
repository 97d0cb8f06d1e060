// Marks the internal operations that the library exports under their own
// names. Everything else is hidden by -fvisibility=hidden; the version script
// has the final say over what the shared object shows.
#ifndef QUELT_BASE_VISIBILITY_H
#define QUELT_BASE_VISIBILITY_H

#define QUELT_EXPORTED __attribute__((visibility("default")))

#endif
