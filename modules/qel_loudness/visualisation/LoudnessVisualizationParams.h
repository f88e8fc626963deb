#pragma once

namespace qel
{

/** The parameters the loudness view reads, by identifier: the same named catalogue ids as the
    rest of the code uses. */
namespace vizParams = paramIds;

} // namespace qel
