// The seeds a campaign runs: "N", "N-M", or a comma list of them.
#ifndef TARNEL_CAMPAIGN_SEEDS_H
#define TARNEL_CAMPAIGN_SEEDS_H

#include <cstdint>
#include <string>
#include <vector>

// False for a text that names none, or a range of more than a million.
bool ParseSeeds(const std::string& aText, std::vector<std::uint32_t>& aSeeds);

#endif
