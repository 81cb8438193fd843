#pragma once

#include <QString>

namespace tessal {

// printf's "%.Nf" in the C locale: ties to even on the exact binary value, never a decimal comma,
// whatever the user's locale. A value that is not a finite number formats as 0.
QString formatFixed(double value, int decimals);

} // namespace tessal
