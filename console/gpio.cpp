/*
 * Reads and writes GPIO pin n as console RAM byte 0x5F80 + n, wrapped to 16 bits.
 */
#include "console/gpio.h"

#include "console/state.h"

int gpio_read(int n) { return pstate.ram[(0x5F80 + n) & 0xFFFF]; }

void gpio_write(int n, int value) { pstate.ram[(0x5F80 + n) & 0xFFFF] = (unsigned char)value; }

void gpio_open() {}

void gpio_close() {}
