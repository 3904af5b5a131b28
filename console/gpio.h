#pragma once
// The 128 GPIO bytes at 0x5F80-0x5FFF. In these builds they are plain bytes
// of console RAM; n 128-254 (from the serial stream) land in 0x6000-0x607E.

int gpio_read(int n);
void gpio_write(int n, int value);
// The GPIO device opens with every run and closes at exit; both do nothing
// in these builds.
void gpio_open();
void gpio_close();
