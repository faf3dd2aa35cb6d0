// The line's rates as the kernel keeps them, whatever their speed code.
#ifndef TARNEL_SENSOR_SIM_LINE_SPEED_H
#define TARNEL_SENSOR_SIM_LINE_SPEED_H

// The rates in bits per second; false when the terminal cannot tell them.
bool ReadLineSpeeds(int aFd, unsigned long& aInput, unsigned long& aOutput);

#endif
