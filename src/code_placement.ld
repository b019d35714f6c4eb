/* Where the linker puts the code that costs most where it lies.

   The pieces of the static C++ runtime that every start calls (operator new and delete, the
   guards of function-local statics) and the C library's atexit: before the program's own
   code, in the pages that a start maps anyway. Left where the libraries are linked, at the
   far end of the code, the first call to each has the kernel map the 64 KiB around it, for a
   few hundred bytes.

   Then the functions that a byte after a quiet time runs through, from the return of the
   line's read to the write of its frame, in every view, in the order the pass enters them
   (bench/pass_pages.py --placement lists them). After a quiet time each page of code that
   pass touches costs a miss of the TLB, some 2 us on a virtual machine; the compiler's own
   layout spreads these functions over twice as many pages as they fill. The program is built
   with a section for each function (-ffunction-sections); a name that no longer matches only
   leaves its function where the compiler put it.

   The rest of the default layout stays as it is (GNU ld and lld: INSERT keeps it around
   these). */
SECTIONS
{
  .text.runtime :
  {
    *libstdc++.a:new_op.o(.text .text.*)
    *libstdc++.a:del_op.o(.text .text.*)
    *libstdc++.a:del_ops.o(.text .text.*)
    *libstdc++.a:guard.o(.text .text.*)
    *libc_nonshared.a:atexit.oS(.text .text.*)
  }
  .text.lone_byte :
  {
    /* quern::TtyLine::take(unsigned char*, int) */
    *(.text._ZN5quern7TtyLine4takeEPhi* .text.hot._ZN5quern7TtyLine4takeEPhi*)
    /* quern::TtyLine::sleep_in_read(unsigned char*, int, bool (*)()) */
    *(.text._ZN5quern7TtyLine13sleep_in_readEPhiPFbvE* .text.hot._ZN5quern7TtyLine13sleep_in_readEPhiPFbvE*)
    /* quern::(anonymous namespace)::wait_for_more(quern::(anonymous namespace)::LoopState&) */
    *(.text._ZN5quern12_GLOBAL__N_113wait_for_moreERNS0_9LoopStateE* .text.hot._ZN5quern12_GLOBAL__N_113wait_for_moreERNS0_9LoopStateE*)
    /* quern::(anonymous namespace)::took(quern::(anonymous namespace)::Port&, int) */
    *(.text._ZN5quern12_GLOBAL__N_14tookERNS0_4PortEi* .text.hot._ZN5quern12_GLOBAL__N_14tookERNS0_4PortEi*)
    /* quern::TtyLine::error_counts() const */
    *(.text._ZNK5quern7TtyLine12error_countsEv* .text.hot._ZNK5quern7TtyLine12error_countsEv*)
    /* quern::ReadingOrder::start_round() */
    *(.text._ZN5quern12ReadingOrder11start_roundEv* .text.hot._ZN5quern12ReadingOrder11start_roundEv*)
    /* quern::Waiter::watch(int, int, short) */
    *(.text._ZN5quern6Waiter5watchEiis* .text.hot._ZN5quern6Waiter5watchEiis*)
    /* quern::monitoring_loop(long, bool, quern::MonitoringViews const&, quern::RunEnds const&) */
    *(.text._ZN5quern15monitoring_loopElbRKNS_15MonitoringViewsERKNS_7RunEndsE* .text.hot._ZN5quern15monitoring_loopElbRKNS_15MonitoringViewsERKNS_7RunEndsE*)
    /* quern::(anonymous namespace)::read_clock(quern::(anonymous namespace)::Console&) */
    *(.text._ZN5quern12_GLOBAL__N_110read_clockERNS0_7ConsoleE* .text.hot._ZN5quern12_GLOBAL__N_110read_clockERNS0_7ConsoleE*)
    /* quern::system_clock() */
    *(.text._ZN5quern12system_clockEv* .text.hot._ZN5quern12system_clockEv*)
    /* quern::(anonymous namespace)::SystemClock::now() */
    *(.text._ZN5quern12_GLOBAL__N_111SystemClock3nowEv* .text.hot._ZN5quern12_GLOBAL__N_111SystemClock3nowEv*)
    /* quern::(anonymous namespace)::write_capture(quern::(anonymous namespace)::LoopState&, bool */
    *(.text._ZN5quern12_GLOBAL__N_113write_captureERNS0_9LoopStateEb* .text.hot._ZN5quern12_GLOBAL__N_113write_captureERNS0_9LoopStateEb*)
    /* void quern::(anonymous namespace)::for_each_open_file<quern::capture_flush()::{lambda()#1} */
    *(.text._ZN5quern12_GLOBAL__N_118for_each_open_fileIZNS_13capture_flushEvEUlvE_EEvT_* .text.hot._ZN5quern12_GLOBAL__N_118for_each_open_fileIZNS_13capture_flushEvEUlvE_EEvT_*)
    /* quern::(anonymous namespace)::write_buffer() */
    *(.text._ZN5quern12_GLOBAL__N_112write_bufferEv* .text.hot._ZN5quern12_GLOBAL__N_112write_bufferEv*)
    /* quern::(anonymous namespace)::write_all(unsigned char const*, unsigned long) */
    *(.text._ZN5quern12_GLOBAL__N_19write_allEPKhm* .text.hot._ZN5quern12_GLOBAL__N_19write_allEPKhm*)
    /* quern::capture_loss() */
    *(.text._ZN5quern12capture_lossEv* .text.hot._ZN5quern12capture_lossEv*)
    /* quern::refresh_screen_if_due() */
    *(.text._ZN5quern21refresh_screen_if_dueEv* .text.hot._ZN5quern21refresh_screen_if_dueEv*)
    /* quern::(anonymous namespace)::present_if_old(quern::(anonymous namespace)::Console&) */
    *(.text._ZN5quern12_GLOBAL__N_114present_if_oldERNS0_7ConsoleE* .text.hot._ZN5quern12_GLOBAL__N_114present_if_oldERNS0_7ConsoleE*)
    /* quern::(anonymous namespace)::present(quern::(anonymous namespace)::Console&, bool) */
    *(.text._ZN5quern12_GLOBAL__N_17presentERNS0_7ConsoleEb* .text.hot._ZN5quern12_GLOBAL__N_17presentERNS0_7ConsoleEb*)
    /* quern::system_terminal() */
    *(.text._ZN5quern15system_terminalEv* .text.hot._ZN5quern15system_terminalEv*)
    /* quern::(anonymous namespace)::FdTerminal::take_continued() */
    *(.text._ZN5quern12_GLOBAL__N_110FdTerminal14take_continuedEv* .text.hot._ZN5quern12_GLOBAL__N_110FdTerminal14take_continuedEv*)
    /* quern::(anonymous namespace)::follow_terminal_size(quern::(anonymous namespace)::Console&) */
    *(.text._ZN5quern12_GLOBAL__N_120follow_terminal_sizeERNS0_7ConsoleE* .text.hot._ZN5quern12_GLOBAL__N_120follow_terminal_sizeERNS0_7ConsoleE*)
    /* quern::(anonymous namespace)::FdTerminal::size() */
    *(.text._ZN5quern12_GLOBAL__N_110FdTerminal4sizeEv* .text.hot._ZN5quern12_GLOBAL__N_110FdTerminal4sizeEv*)
    /* quern::(anonymous namespace)::compose(quern::(anonymous namespace)::Console&) */
    *(.text._ZN5quern12_GLOBAL__N_17composeERNS0_7ConsoleE* .text.hot._ZN5quern12_GLOBAL__N_17composeERNS0_7ConsoleE*)
    /* std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >::append(ch */
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE6appendEPKcm* .text.hot._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE6appendEPKcm*)
    /* quern::FrameRenderer::move_to(int, int, std::__cxx11::basic_string<char, std::char_traits< */
    *(.text._ZN5quern13FrameRenderer7move_toEiiRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE* .text.hot._ZN5quern13FrameRenderer7move_toEiiRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE*)
    /* quern::FrameRenderer::set_rendition(quern::FrameRenderer::Rendition, std::__cxx11::basic_s */
    *(.text._ZN5quern13FrameRenderer13set_renditionENS0_9RenditionERNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE* .text.hot._ZN5quern13FrameRenderer13set_renditionENS0_9RenditionERNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE*)
    /* quern::append_utf8(char32_t, std::__cxx11::basic_string<char, std::char_traits<char>, std: */
    *(.text._ZN5quern11append_utf8EDiRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE* .text.hot._ZN5quern11append_utf8EDiRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE*)
    /* quern::encode_utf8(char32_t, char*) */
    *(.text._ZN5quern11encode_utf8EDiPc* .text.hot._ZN5quern11encode_utf8EDiPc*)
    /* quern::(anonymous namespace)::send_waitless(quern::(anonymous namespace)::Console&, quern: */
    *(.text._ZN5quern12_GLOBAL__N_113send_waitlessERNS0_7ConsoleERNS_8TerminalESt17basic_string_viewIcSt11char_traitsIcEE* .text.hot._ZN5quern12_GLOBAL__N_113send_waitlessERNS0_7ConsoleERNS_8TerminalESt17basic_string_viewIcSt11char_traitsIcEE*)
    /* quern::(anonymous namespace)::FdTerminal::write_some(std::basic_string_view<char, std::cha */
    *(.text._ZN5quern12_GLOBAL__N_110FdTerminal10write_someESt17basic_string_viewIcSt11char_traitsIcEE* .text.hot._ZN5quern12_GLOBAL__N_110FdTerminal10write_someESt17basic_string_viewIcSt11char_traitsIcEE*)
    /* quern::ReceiveWindow::put_chars(unsigned char const*, unsigned long, unsigned long) */
    *(.text._ZN5quern13ReceiveWindow9put_charsEPKhmm* .text.hot._ZN5quern13ReceiveWindow9put_charsEPKhmm*)
    /* quern::ReceiveWindow::place_cursor() const */
    *(.text._ZNK5quern13ReceiveWindow12place_cursorEv* .text.hot._ZNK5quern13ReceiveWindow12place_cursorEv*)
    /* quern::set_text_position(short, short) */
    *(.text._ZN5quern17set_text_positionEss* .text.hot._ZN5quern17set_text_positionEss*)
    /* quern::set_text_colour(unsigned char) */
    *(.text._ZN5quern15set_text_colourEh* .text.hot._ZN5quern15set_text_colourEh*)
    /* quern::HexView::put_chars(unsigned char const*, unsigned long, unsigned long) */
    *(.text._ZN5quern7HexView9put_charsEPKhmm* .text.hot._ZN5quern7HexView9put_charsEPKhmm*)
    /* quern::HexView::put_row_pieces(int, unsigned char const*, unsigned long, unsigned long) */
    *(.text._ZN5quern7HexView14put_row_piecesEiPKhmm* .text.hot._ZN5quern7HexView14put_row_piecesEiPKhmm*)
    /* quern::HexView::place_cursor() const */
    *(.text._ZNK5quern7HexView12place_cursorEv* .text.hot._ZNK5quern7HexView12place_cursorEv*)
    /* quern::(anonymous namespace)::append_number(int, std::__cxx11::basic_string<char, std::cha */
    *(.text._ZN5quern12_GLOBAL__N_113append_numberEiRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE* .text.hot._ZN5quern12_GLOBAL__N_113append_numberEiRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE*)
    /* std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >::push_back */
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE9push_backEc* .text.hot._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE9push_backEc*)
    /* std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >::resize(un */
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE6resizeEmc* .text.hot._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE6resizeEmc*)
    /* std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >::_M_replac */
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE14_M_replace_auxEmmmc* .text.hot._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE14_M_replace_auxEmmmc*)
  }
}
INSERT BEFORE .text;
