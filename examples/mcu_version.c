/* Prints the versions of the VRX4620 board's MCU: a C99 program on
 * libVRX4620. The port is VRX4620_PORT, else /dev/ttyS4. */
#include <stdio.h>

#include <VRX4620.h>

int main(void) {
    int firmware = 0, pcb = 0, boot_loader = 0;
    int result = Connect();
    if (result != DEV_OK) {
        fprintf(stderr, "cannot connect to the board (result %d)\n", result);
        return 1;
    }
    if ((result = GetMCUVersion(&firmware)) == DEV_OK && (result = GetHWVersion(&pcb)) == DEV_OK) {
        result = GetBLVersion(&boot_loader);
    }
    Disconnect();
    if (result != DEV_OK) {
        fprintf(stderr, "cannot read the MCU's versions (result %d)\n", result);
        return 1;
    }
    printf("MCU firmware VRX46M%02d, boot loader %d, PCB %c\n", firmware, boot_loader, 'A' + pcb);
    return 0;
}
