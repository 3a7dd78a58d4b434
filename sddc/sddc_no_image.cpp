// A library built without a firmware image: boot-loader receivers are listed but
// cannot be opened.
#include "sddc_firmware.h"

const unsigned char sddc_firmware_image[1] = {0};
const std::size_t sddc_firmware_size = 0;
