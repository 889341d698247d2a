// The helper's rights: CAP_NET_ADMIN and nothing else, for itself and anything it could ever start.
#pragma once

namespace netadmin {

// Keeps only CAP_NET_ADMIN of the capabilities the process holds (root's included), clears the inheritable and
// ambient ones, drops every other one from the bounding set where the process may, and sets no_new_privs.
// False when the reduced set could not be put in place.
bool KeepOnlyNetAdmin();

}  // namespace netadmin
