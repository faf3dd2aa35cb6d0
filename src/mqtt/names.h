// Which device a text names, and the name of its series: the same in every
// program that feeds a monitoring system.
#ifndef TARNEL_MQTT_NAMES_H
#define TARNEL_MQTT_NAMES_H

#include <string>

// Longest series name: collectd takes no longer plugin instance.
constexpr std::size_t KSeriesLimit = 127;

// The series of a device path: the path under /dev with every byte other
// than a letter or a digit written as _, and, when there is one, __ and for
// each of them in turn u for _, d for -, s for /, p for ., c for : or xHH.
// Two paths never share a name; /dev/ttyUSB0 is ttyUSB0. The one place that
// names a series: key it otherwise here and nowhere else.
std::string SeriesName(const std::string& aPath);

// The path a device text names: a path or a network port's text as it is,
// anything else the node under /dev. False with the line to say when no
// series can be named after it.
bool DevicePath(const std::string& aText, std::string& aPath, std::string& aError);

// Valid UTF-8 as it is, any other byte read as Latin-1, escaped for a JSON
// string without its quotes.
std::string JsonText(const std::string& aText);

#endif
