/* The reference for the fixed cost of a process: a program linked only to
 * libavformat, libavcodec and libswscale that prints their versions. */
#include <stdio.h>

#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>

int main(void) {
    printf("%u %u %u\n", avformat_version(), avcodec_version(), swscale_version());
    return 0;
}
