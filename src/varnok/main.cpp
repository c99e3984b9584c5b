// varnok: loads a boot program into a 68HC11 in special bootstrap mode, then
// optionally a user program through it, then optionally turns the screen into
// a terminal on the serial line.
//
// The run: desktop and credits, the command line, the COM port, the boot
// load, the user load (or, with /R, the start of the program in EEPROM),
// chat mode or a last key, the farewell box. Every fatal condition leaves
// through usage(), which restores the port and the screen.
#include "screen/screen.h"
#include "sisr/sisr.h"
#include "varnok/varnok.h"

namespace {

constexpr char DESKTOP_TITLE[] = " varnok 68HC11 loader - the varnok developers ";
constexpr word BOOT_PROGRAM_SIZE = 256;
// No window reaches the row above the desktop's bottom frame: a terminal
// of 24 rows shows every screen without it.
constexpr int DESKTOP_SPARE_ROW = 24;

void show_credits() {
    windowbox(WBOX_1, WBOX_BUILD);
    copy_right();
    windowbox(WBOX_1, WBOX_DESTROY);
}

// Opens the DOWNLOADING window and reads the command line into it.
void open_download_window(int argc, char* argv[]) {
    windowbox(WBOX_2, WBOX_BUILD);
    arg_boot_baudrate = 96;
    arg_appl_baudrate = 12;
    arg_chat_baudrate = 12;
    arg_boot_com = 0;
    cursor(CURSOR_OFF);
    clrscr();
    wprintf_bottom(" Press ESC to quit ");
    read_arguments(argc, argv);
}

constexpr int DOS_IDLE = 0x28;

void open_port() {
    // Bytes the queue had to drop are shown while the main flow waits too
    // (for a key, a delay), not only when it next reads the queue.
    setvect(DOS_IDLE, report_buffer_full);
    cprintf(" Downloading S-Records through COM port 1..2 : ");
    port = static_cast<short>(which_port(static_cast<short>(arg_boot_com)) - 1);
    // line 8N1, DTR and RTS on, receive-data interrupt only
    if (sisr_init(static_cast<word>(port), arg_boot_baudrate, 3, 3, 1) == 0) usage(" No Serial device found !");
    watch_device_gone(true);
}

void wait_last_key() {
    watch_device_gone(false);
    wprintf_bottom(" Press any key to quit ");
    if (!pc_is_hands_free()) bioskey(0);
    windowbox(WBOX_2, WBOX_DESTROY);
}

// /R: the program in EEPROM is started, nothing is loaded.
int run_from_eeprom() {
    start_eeprom();
    if (chat_flag != 0)
        chat_mode(CHAT_AFTER_EEPROM_START);
    else
        wait_last_key();
    return EXIT_OK;
}

void farewell() {
    sisr_restore();
    restore_screen();
    clrscr();
    textattr(0x1F);
    cprintf("\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF\r\n");
    cprintf("\xB3 Thanks ............... \xB3\r\n");
    cprintf("\xB3 .... Until next time ! \xB3\r\n");
    cprintf("\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9");
    textattr(7);
    gotoxy(1, 10);
    cursor(CURSOR_OLD);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (version_asked(argc, argv)) return print_version();
    if (help_asked(argc, argv)) return print_help();
    bool hands_free = hands_free_asked(argc, argv);
    if (hands_free) pc_hands_free();
    pc_allow_short_terminal(DESKTOP_SPARE_ROW);
    pc_power_on();
    set_help_filename("");
    save_screen();
    set_screen_mode(3);
    init_windows();
    window_desktop(0xB0, 7, SINGLE_LINE, 0x4F, DESKTOP_TITLE);
    if (!hands_free) show_credits();
    open_download_window(argc, argv);
    open_port();
    if (eeprom_start_flag != 0) {
        int status = run_from_eeprom();
        farewell();
        return status;
    }

    word count = download_boot();
    bool boot_complete = count == BOOT_PROGRAM_SIZE;
    bool failed = count == 0;
    // A longer load (an E-series chip's) is the whole run when no user
    // program is to follow it.
    bool boot_alone_loaded = count > BOOT_PROGRAM_SIZE && fuser == nullptr;
    if (boot_complete || boot_alone_loaded)
        cprintf("\r\n Properly loaded: %5u bytes. Loaded boot-program is now executing ...", unsigned{count});
    if (read_back_asked()) {
        int status = boot_complete ? read_back() : EXIT_LOAD_FAILED;
        wait_last_key();
        farewell();
        return status;
    }
    bool user_loaded = fuser != nullptr && boot_complete;
    if (fuser != nullptr) {
        // After a boot load of any other size the asked-for user load stays undone.
        if (user_loaded)
            count = download_user_fast();
        else if (!failed)
            cprintf("\r\n No user program loaded: the boot program is longer than 255 bytes.");
        failed = !boot_complete || count == 0;
    }
    if (chat_flag != 0 && count != 0)
        chat_mode(user_loaded ? CHAT_AFTER_USER_LOAD : CHAT_AFTER_BOOT_LOAD);
    else
        wait_last_key();
    farewell();
    return failed ? EXIT_LOAD_FAILED : EXIT_OK;
}
