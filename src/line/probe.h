// Asks ports for their sensors' names, all at once, each as a run of
// "tarnel -n" on it would: with its locks, its busy-port rules and its bound.
#ifndef TARNEL_LINE_PROBE_H
#define TARNEL_LINE_PROBE_H

#include <vector>

#include "line/port-listing.h"
#include "platform/ports.h"

// One result for each port, in their order.
std::vector<TProbeResult> ProbePorts(const std::vector<TPortInfo>& aPorts);

#endif
