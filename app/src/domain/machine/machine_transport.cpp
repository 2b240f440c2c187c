/*
 * Reads an exception's what() bytes as UTF-8, which keeps non-ASCII letters intact.
 */
#include "domain/machine/machine_transport.hpp"

namespace carvolane::machine {

QString errorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

}  // namespace carvolane::machine
