/* Where the linker puts the code that costs most where it lies.

   The pieces of the static C++ runtime that every start calls (operator new and delete, the
   guards of function-local statics) and the C library's atexit: before the program's own
   code, in the pages that a start maps anyway. Left where the libraries are linked, at the
   far end of the code, the first call to each has the kernel map the 64 KiB around it, for a
   few hundred bytes.

   Then the functions that a byte after a quiet time runs through, from the return of the
   line's read to the write of its frame, in every view, in the order the pass enters them.
   After a quiet time each page of code that pass touches costs a miss of the TLB, some 2 us
   on a virtual machine; the compiler's own layout spreads these functions over twice as many
   pages as they fill.

   Then the functions that a run enters in its first minute (its start, the session's first
   byte, a stream, the minute's change), in every view, in the order it enters them. The
   kernel maps a program's code in the 64 KiB around each page that is touched, and keeps it
   resident; among the rest of the code, a run's functions lay spread over twice the
   stretches they fill. With them their cold parts and the pass's: which blocks a profile
   finds cold differs from one to the next, and a run may take a few of them. Then the rest
   of the code that the profile found hot, next to them.

   bench/pass_pages.py --placement prints the two lists (.text.lone_byte, .text.start_up).
   The program is built with a section for each function (-ffunction-sections); a name that
   no longer matches only leaves its function where the compiler put it.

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
  .text.start_up :
  {
    *crt1.o(.text) *crtbegin*.o(.text)
    *(.text.startup .text.startup.* .text.main)
    /* quern::CellGrid::resize(int, int, quern::ScreenCell) */
    *(.text._ZN5quern8CellGrid6resizeEiiNS_10ScreenCellE* .text.hot._ZN5quern8CellGrid6resizeEiiNS_10ScreenCellE* .text.unlikely._ZN5quern8CellGrid6resizeEiiNS_10ScreenCellE*)
    /* std::vector<quern::ScreenCell, std::allocator<quern::ScreenCell> >::vector(unsigned long,  */
    *(.text._ZNSt6vectorIN5quern10ScreenCellESaIS1_EEC2EmRKS1_RKS2_* .text.hot._ZNSt6vectorIN5quern10ScreenCellESaIS1_EEC2EmRKS1_RKS2_* .text.unlikely._ZNSt6vectorIN5quern10ScreenCellESaIS1_EEC2EmRKS1_RKS2_*)
    /* std::_Vector_base<quern::ScreenCell, std::allocator<quern::ScreenCell> >::_M_create_storag */
    *(.text._ZNSt12_Vector_baseIN5quern10ScreenCellESaIS1_EE17_M_create_storageEm* .text.hot._ZNSt12_Vector_baseIN5quern10ScreenCellESaIS1_EE17_M_create_storageEm* .text.unlikely._ZNSt12_Vector_baseIN5quern10ScreenCellESaIS1_EE17_M_create_storageEm*)
    /* std::__new_allocator<std::unique_ptr<quern::PatternWatch::Matcher, std::default_delete<que */
    *(.text._ZNSt15__new_allocatorISt10unique_ptrIN5quern12PatternWatch7MatcherESt14default_deleteIS3_EEE8allocateEmPKv* .text.hot._ZNSt15__new_allocatorISt10unique_ptrIN5quern12PatternWatch7MatcherESt14default_deleteIS3_EEE8allocateEmPKv* .text.unlikely._ZNSt15__new_allocatorISt10unique_ptrIN5quern12PatternWatch7MatcherESt14default_deleteIS3_EEE8allocateEmPKv*)
    /* operator new(unsigned long) */
    *(.text._Znwm* .text.hot._Znwm* .text.unlikely._Znwm*)
    /* std::__new_allocator<unsigned short>::allocate(unsigned long, void const*) */
    *(.text._ZNSt15__new_allocatorItE8allocateEmPKv* .text.hot._ZNSt15__new_allocatorItE8allocateEmPKv* .text.unlikely._ZNSt15__new_allocatorItE8allocateEmPKv*)
    /* std::_Deque_base<std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<c */
    *(.text._ZNSt11_Deque_baseINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESaIS5_EE17_M_initialize_mapEm* .text.hot._ZNSt11_Deque_baseINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESaIS5_EE17_M_initialize_mapEm* .text.unlikely._ZNSt11_Deque_baseINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESaIS5_EE17_M_initialize_mapEm*)
    /* std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >::basic_str */
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEC2EPKcmRKS3_* .text.hot._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEC2EPKcmRKS3_* .text.unlikely._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEC2EPKcmRKS3_*)
    /* void std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >::_M_c */
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE12_M_constructIPKcEEvT_S8_St20forward_iterator_tag* .text.hot._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE12_M_constructIPKcEEvT_S8_St20forward_iterator_tag* .text.unlikely._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE12_M_constructIPKcEEvT_S8_St20forward_iterator_tag*)
    /* std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >::basic_str */
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEC2EOS4_* .text.hot._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEC2EOS4_* .text.unlikely._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEC2EOS4_*)
    /* std::__new_allocator<std::__cxx11::basic_string<char, std::char_traits<char>, std::allocat */
    *(.text._ZNSt15__new_allocatorINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEE8allocateEmPKv* .text.hot._ZNSt15__new_allocatorINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEE8allocateEmPKv* .text.unlikely._ZNSt15__new_allocatorINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEE8allocateEmPKv*)
    /* std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >::basic_str */
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEC2IS3_EEPKcRKS3_* .text.hot._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEC2IS3_EEPKcRKS3_* .text.unlikely._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEC2IS3_EEPKcRKS3_*)
    /* std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >::_M_assign */
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE9_M_assignERKS4_* .text.hot._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE9_M_assignERKS4_* .text.unlikely._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE9_M_assignERKS4_*)
    /* quern::(anonymous namespace)::scheme_length(std::basic_string_view<char, std::char_traits< */
    *(.text._ZN5quern12_GLOBAL__N_113scheme_lengthESt17basic_string_viewIcSt11char_traitsIcEE* .text.hot._ZN5quern12_GLOBAL__N_113scheme_lengthESt17basic_string_viewIcSt11char_traitsIcEE* .text.unlikely._ZN5quern12_GLOBAL__N_113scheme_lengthESt17basic_string_viewIcSt11char_traitsIcEE*)
    /* std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >::compare(c */
    *(.text._ZNKSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE7compareEPKc* .text.hot._ZNKSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE7compareEPKc* .text.unlikely._ZNKSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE7compareEPKc*)
    /* std::vector<std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char>  */
    *(.text._ZNSt6vectorINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESaIS5_EED2Ev* .text.hot._ZNSt6vectorINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESaIS5_EED2Ev* .text.unlikely._ZNSt6vectorINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESaIS5_EED2Ev*)
    /* void std::_Destroy_aux<false>::__destroy<std::__cxx11::basic_string<char, std::char_traits */
    *(.text._ZNSt12_Destroy_auxILb0EE9__destroyIPNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEEEvT_S9_* .text.hot._ZNSt12_Destroy_auxILb0EE9__destroyIPNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEEEvT_S9_* .text.unlikely._ZNSt12_Destroy_auxILb0EE9__destroyIPNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEEEvT_S9_*)
    /* operator delete(void*, unsigned long) */
    *(.text._ZdlPvm* .text.hot._ZdlPvm* .text.unlikely._ZdlPvm*)
    /* operator delete(void*) */
    *(.text._ZdlPv* .text.hot._ZdlPv* .text.unlikely._ZdlPv*)
    /* std::vector<std::pair<char, std::__cxx11::basic_string<char, std::char_traits<char>, std:: */
    *(.text._ZNSt6vectorISt4pairIcNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEESaIS7_EED2Ev* .text.hot._ZNSt6vectorISt4pairIcNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEESaIS7_EED2Ev* .text.unlikely._ZNSt6vectorISt4pairIcNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEESaIS7_EED2Ev*)
    /* quern::run_session(quern::Options const&) */
    *(.text._ZN5quern11run_sessionERKNS_7OptionsE* .text.hot._ZN5quern11run_sessionERKNS_7OptionsE* .text.unlikely._ZN5quern11run_sessionERKNS_7OptionsE*)
    /* quern::open_parameter_file() */
    *(.text._ZN5quern19open_parameter_fileEv* .text.hot._ZN5quern19open_parameter_fileEv* .text.unlikely._ZN5quern19open_parameter_fileEv*)
    /* quern::(anonymous namespace)::open_text(char const*, std::__cxx11::basic_string<char, std: */
    *(.text._ZN5quern12_GLOBAL__N_19open_textEPKcRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE* .text.hot._ZN5quern12_GLOBAL__N_19open_textEPKcRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE* .text.unlikely._ZN5quern12_GLOBAL__N_19open_textEPKcRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE*)
    /* quern::find_named_device(std::__cxx11::basic_string<char, std::char_traits<char>, std::all */
    *(.text._ZN5quern17find_named_deviceERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES7_* .text.hot._ZN5quern17find_named_deviceERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES7_* .text.unlikely._ZN5quern17find_named_deviceERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES7_*)
    /* std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >::find(char */
    *(.text._ZNKSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE4findEcm* .text.hot._ZNKSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE4findEcm* .text.unlikely._ZNKSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE4findEcm*)
    /* void std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >::_M_c */
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE12_M_constructIPcEEvT_S7_St20forward_iterator_tag* .text.hot._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE12_M_constructIPcEEvT_S7_St20forward_iterator_tag* .text.unlikely._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE12_M_constructIPcEEvT_S7_St20forward_iterator_tag*)
    /* quern::console_start(quern::ScreenMode) */
    *(.text._ZN5quern13console_startENS_10ScreenModeE* .text.hot._ZN5quern13console_startENS_10ScreenModeE* .text.unlikely._ZN5quern13console_startENS_10ScreenModeE*)
    /* quern::(anonymous namespace)::FdTerminal::FdTerminal(int, int) */
    *(.text._ZN5quern12_GLOBAL__N_110FdTerminalC2Eii* .text.hot._ZN5quern12_GLOBAL__N_110FdTerminalC2Eii* .text.unlikely._ZN5quern12_GLOBAL__N_110FdTerminalC2Eii*)
    /* quern::(anonymous namespace)::FdTerminal::start() */
    *(.text._ZN5quern12_GLOBAL__N_110FdTerminal5startEv* .text.hot._ZN5quern12_GLOBAL__N_110FdTerminal5startEv* .text.unlikely._ZN5quern12_GLOBAL__N_110FdTerminal5startEv*)
    /* quern::SignalHandlers::install(int, void (*)(int), int) */
    *(.text._ZN5quern14SignalHandlers7installEiPFviEi* .text.hot._ZN5quern14SignalHandlers7installEiPFviEi* .text.unlikely._ZN5quern14SignalHandlers7installEiPFviEi*)
    /* quern::(anonymous namespace)::open_again(int, int) */
    *(.text._ZN5quern12_GLOBAL__N_110open_againEii* .text.hot._ZN5quern12_GLOBAL__N_110open_againEii* .text.unlikely._ZN5quern12_GLOBAL__N_110open_againEii*)
    /* std::__cxx11::to_string(int) */
    *(.text._ZNSt7__cxx119to_stringEi* .text.hot._ZNSt7__cxx119to_stringEi* .text.unlikely._ZNSt7__cxx119to_stringEi*)
    /* std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >::_M_constr */
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE12_M_constructEmc* .text.hot._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE12_M_constructEmc* .text.unlikely._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE12_M_constructEmc*)
    /* std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >::insert(un */
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE6insertEmPKc* .text.hot._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE6insertEmPKc* .text.unlikely._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE6insertEmPKc*)
    /* std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >::replace(u */
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE7replaceEmmPKcm* .text.hot._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE7replaceEmmPKcm* .text.unlikely._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE7replaceEmmPKcm*)
    /* std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >::_M_replac */
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE10_M_replaceEmmPKcm* .text.hot._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE10_M_replaceEmmPKcm* .text.unlikely._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE10_M_replaceEmmPKcm*)
    /* quern::(anonymous namespace)::FdTerminal::erase_character() */
    *(.text._ZN5quern12_GLOBAL__N_110FdTerminal15erase_characterEv* .text.hot._ZN5quern12_GLOBAL__N_110FdTerminal15erase_characterEv* .text.unlikely._ZN5quern12_GLOBAL__N_110FdTerminal15erase_characterEv*)
    /* quern::clear_screen() */
    *(.text._ZN5quern12clear_screenEv* .text.hot._ZN5quern12clear_screenEv* .text.unlikely._ZN5quern12clear_screenEv*)
    /* quern::CellGrid::fill_all(quern::ScreenCell) */
    *(.text._ZN5quern8CellGrid8fill_allENS_10ScreenCellE* .text.hot._ZN5quern8CellGrid8fill_allENS_10ScreenCellE* .text.unlikely._ZN5quern8CellGrid8fill_allENS_10ScreenCellE*)
    /* quern::output_text(char const*) */
    *(.text._ZN5quern11output_textEPKc* .text.hot._ZN5quern11output_textEPKc* .text.unlikely._ZN5quern11output_textEPKc*)
    /* std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >::_M_create */
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE9_M_createERmm* .text.hot._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE9_M_createERmm* .text.unlikely._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE9_M_createERmm*)
    /* std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >::assign(ch */
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE6assignEPKc* .text.hot._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE6assignEPKc* .text.unlikely._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE6assignEPKc*)
    /* std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >::_M_mutate */
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE9_M_mutateEmmPKcm* .text.hot._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE9_M_mutateEmmPKcm* .text.unlikely._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE9_M_mutateEmmPKcm*)
    /* quern::draw_frame_rows() */
    *(.text._ZN5quern15draw_frame_rowsEv* .text.hot._ZN5quern15draw_frame_rowsEv* .text.unlikely._ZN5quern15draw_frame_rowsEv*)
    /* quern::(anonymous namespace)::save_position() */
    *(.text._ZN5quern12_GLOBAL__N_113save_positionEv* .text.hot._ZN5quern12_GLOBAL__N_113save_positionEv* .text.unlikely._ZN5quern12_GLOBAL__N_113save_positionEv*)
    /* quern::set_colours(quern::Colours) */
    *(.text._ZN5quern11set_coloursENS_7ColoursE* .text.hot._ZN5quern11set_coloursENS_7ColoursE* .text.unlikely._ZN5quern11set_coloursENS_7ColoursE*)
    /* quern::(anonymous namespace)::draw_key_line() */
    *(.text._ZN5quern12_GLOBAL__N_113draw_key_lineEv* .text.hot._ZN5quern12_GLOBAL__N_113draw_key_lineEv* .text.unlikely._ZN5quern12_GLOBAL__N_113draw_key_lineEv*)
    /* quern::(anonymous namespace)::write_blanks(int) */
    *(.text._ZN5quern12_GLOBAL__N_112write_blanksEi* .text.hot._ZN5quern12_GLOBAL__N_112write_blanksEi* .text.unlikely._ZN5quern12_GLOBAL__N_112write_blanksEi*)
    /* quern::run_session(quern::Options const&)::{lambda(unsigned long)#2}::operator()(unsigned  */
    *(.text._ZZN5quern11run_sessionERKNS_7OptionsEENKUlmE0_clEm* .text.hot._ZZN5quern11run_sessionERKNS_7OptionsEENKUlmE0_clEm* .text.unlikely._ZZN5quern11run_sessionERKNS_7OptionsEENKUlmE0_clEm*)
    /* std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >::operator= */
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEaSEOS4_* .text.hot._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEaSEOS4_* .text.unlikely._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEaSEOS4_*)
    /* quern::capture_prepare(char const*) */
    *(.text._ZN5quern15capture_prepareEPKc* .text.hot._ZN5quern15capture_prepareEPKc* .text.unlikely._ZN5quern15capture_prepareEPKc*)
    /* quern::(anonymous namespace)::start_afresh(std::__cxx11::basic_string<char, std::char_trai */
    *(.text._ZN5quern12_GLOBAL__N_112start_afreshENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEb* .text.hot._ZN5quern12_GLOBAL__N_112start_afreshENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEb* .text.unlikely._ZN5quern12_GLOBAL__N_112start_afreshENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEb*)
    /* quern::open_port(quern::PortSettings const&, int) */
    *(.text._ZN5quern9open_portERKNS_12PortSettingsEi* .text.hot._ZN5quern9open_portERKNS_12PortSettingsEi* .text.unlikely._ZN5quern9open_portERKNS_12PortSettingsEi*)
    /* quern::serial_open(short, short, short, short, unsigned short) */
    *(.text._ZN5quern11serial_openEsssst* .text.hot._ZN5quern11serial_openEsssst* .text.unlikely._ZN5quern11serial_openEsssst*)
    /* quern::port_device_path[abi:cxx11](short) */
    *(.text._ZN5quern16port_device_pathB5cxx11Es* .text.hot._ZN5quern16port_device_pathB5cxx11Es* .text.unlikely._ZN5quern16port_device_pathB5cxx11Es*)
    /* quern::TtyLine::open() */
    *(.text._ZN5quern7TtyLine4openEv* .text.hot._ZN5quern7TtyLine4openEv* .text.unlikely._ZN5quern7TtyLine4openEv*)
    /* quern::open_serial_device(std::__cxx11::basic_string<char, std::char_traits<char>, std::al */
    *(.text._ZN5quern18open_serial_deviceERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERNS_12SerialDeviceEbjPNS_8UucpLockE* .text.hot._ZN5quern18open_serial_deviceERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERNS_12SerialDeviceEbjPNS_8UucpLockE* .text.unlikely._ZN5quern18open_serial_deviceERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERNS_12SerialDeviceEbjPNS_8UucpLockE*)
    /* quern::real_path(std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<c */
    *(.text._ZN5quern9real_pathERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE* .text.hot._ZN5quern9real_pathERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE* .text.unlikely._ZN5quern9real_pathERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE*)
    /* quern::default_lock_directories[abi:cxx11]() */
    *(.text._ZN5quern24default_lock_directoriesB5cxx11Ev* .text.hot._ZN5quern24default_lock_directoriesB5cxx11Ev* .text.unlikely._ZN5quern24default_lock_directoriesB5cxx11Ev*)
    /* std::basic_string_view<char, std::char_traits<char> >::substr(unsigned long, unsigned long */
    *(.text._ZNKSt17basic_string_viewIcSt11char_traitsIcEE6substrEmm* .text.hot._ZNKSt17basic_string_viewIcSt11char_traitsIcEE6substrEmm* .text.unlikely._ZNKSt17basic_string_viewIcSt11char_traitsIcEE6substrEmm*)
    /* std::basic_string_view<char, std::char_traits<char> >::compare(std::basic_string_view<char */
    *(.text._ZNKSt17basic_string_viewIcSt11char_traitsIcEE7compareES2_* .text.hot._ZNKSt17basic_string_viewIcSt11char_traitsIcEE7compareES2_* .text.unlikely._ZNKSt17basic_string_viewIcSt11char_traitsIcEE7compareES2_*)
    /* std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >::erase(uns */
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE5eraseEmm* .text.hot._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE5eraseEmm* .text.unlikely._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE5eraseEmm*)
    /* std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > std::opera */
    *(.text._ZStplIcSt11char_traitsIcESaIcEENSt7__cxx1112basic_stringIT_T0_T1_EERKS8_PKS5_* .text.hot._ZStplIcSt11char_traitsIcESaIcEENSt7__cxx1112basic_stringIT_T0_T1_EERKS8_PKS5_* .text.unlikely._ZStplIcSt11char_traitsIcESaIcEENSt7__cxx1112basic_stringIT_T0_T1_EERKS8_PKS5_*)
    /* std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >::append(ch */
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE6appendEPKc* .text.hot._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE6appendEPKc* .text.unlikely._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE6appendEPKc*)
    /* std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > std::opera */
    *(.text._ZStplIcSt11char_traitsIcESaIcEENSt7__cxx1112basic_stringIT_T0_T1_EEOS8_S9_* .text.hot._ZStplIcSt11char_traitsIcESaIcEENSt7__cxx1112basic_stringIT_T0_T1_EEOS8_S9_* .text.unlikely._ZStplIcSt11char_traitsIcESaIcEENSt7__cxx1112basic_stringIT_T0_T1_EEOS8_S9_*)
    /* std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >::substr(un */
    *(.text._ZNKSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE6substrEmm* .text.hot._ZNKSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE6substrEmm* .text.unlikely._ZNKSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE6substrEmm*)
    /* __gnu_cxx::__enable_if<std::__is_char<char>::__value, bool>::__type std::operator==<char>( */
    *(.text._ZSteqIcEN9__gnu_cxx11__enable_ifIXsrSt9__is_charIT_E7__valueEbE6__typeERKNSt7__cxx1112basic_stringIS3_St11char_traitsIS3_ESaIS3_EEESE_* .text.hot._ZSteqIcEN9__gnu_cxx11__enable_ifIXsrSt9__is_charIT_E7__valueEbE6__typeERKNSt7__cxx1112basic_stringIS3_St11char_traitsIS3_ESaIS3_EEESE_* .text.unlikely._ZSteqIcEN9__gnu_cxx11__enable_ifIXsrSt9__is_charIT_E7__valueEbE6__typeERKNSt7__cxx1112basic_stringIS3_St11char_traitsIS3_ESaIS3_EEESE_*)
    /* quern::(anonymous namespace)::read_lock(std::__cxx11::basic_string<char, std::char_traits< */
    *(.text._ZN5quern12_GLOBAL__N_19read_lockERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEl* .text.hot._ZN5quern12_GLOBAL__N_19read_lockERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEl* .text.unlikely._ZN5quern12_GLOBAL__N_19read_lockERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEl*)
    /* quern::set_device_termios(quern::SerialDevice&, termios const&) */
    *(.text._ZN5quern18set_device_termiosERNS_12SerialDeviceERK7termios* .text.hot._ZN5quern18set_device_termiosERNS_12SerialDeviceERK7termios* .text.unlikely._ZN5quern18set_device_termiosERNS_12SerialDeviceERK7termios*)
    /* quern::line_rate(int) */
    *(.text._ZN5quern9line_rateEi* .text.hot._ZN5quern9line_rateEi* .text.unlikely._ZN5quern9line_rateEi*)
    /* quern::read_error_counters(int, quern::LineErrorCounts&) */
    *(.text._ZN5quern19read_error_countersEiRNS_15LineErrorCountsE* .text.hot._ZN5quern19read_error_countersEiRNS_15LineErrorCountsE* .text.unlikely._ZN5quern19read_error_countersEiRNS_15LineErrorCountsE*)
    /* quern::TtyLine::reported_io_address(unsigned short&, short&) const */
    *(.text._ZNK5quern7TtyLine19reported_io_addressERtRs* .text.hot._ZNK5quern7TtyLine19reported_io_addressERtRs* .text.unlikely._ZNK5quern7TtyLine19reported_io_addressERtRs*)
    /* quern::TtyLine::drive_modem_lines(int, bool) */
    *(.text._ZN5quern7TtyLine17drive_modem_linesEib* .text.hot._ZN5quern7TtyLine17drive_modem_linesEib* .text.unlikely._ZN5quern7TtyLine17drive_modem_linesEib*)
    /* quern::TtyLine::set_format(quern::LineParams const&, int) */
    *(.text._ZN5quern7TtyLine10set_formatERKNS_10LineParamsEi* .text.hot._ZN5quern7TtyLine10set_formatERKNS_10LineParamsEi* .text.unlikely._ZN5quern7TtyLine10set_formatERKNS_10LineParamsEi*)
    /* quern::(anonymous namespace)::set_line(quern::SerialDevice&, quern::LineParams const&, int */
    *(.text._ZN5quern12_GLOBAL__N_18set_lineERNS_12SerialDeviceERKNS_10LineParamsEi* .text.hot._ZN5quern12_GLOBAL__N_18set_lineERNS_12SerialDeviceERKNS_10LineParamsEi* .text.unlikely._ZN5quern12_GLOBAL__N_18set_lineERNS_12SerialDeviceERKNS_10LineParamsEi*)
    /* quern::(anonymous namespace)::open_appending(char const*, bool) */
    *(.text._ZN5quern12_GLOBAL__N_114open_appendingEPKcb* .text.hot._ZN5quern12_GLOBAL__N_114open_appendingEPKcb* .text.unlikely._ZN5quern12_GLOBAL__N_114open_appendingEPKcb*)
    /* quern::(anonymous namespace)::take_up(int) */
    *(.text._ZN5quern12_GLOBAL__N_17take_upEi* .text.hot._ZN5quern12_GLOBAL__N_17take_upEi* .text.unlikely._ZN5quern12_GLOBAL__N_17take_upEi*)
    /* quern::blank_line() */
    *(.text._ZN5quern10blank_lineEv* .text.hot._ZN5quern10blank_lineEv* .text.unlikely._ZN5quern10blank_lineEv*)
    /* quern::serial_line_rate(short) */
    *(.text._ZN5quern16serial_line_rateEs* .text.hot._ZN5quern16serial_line_rateEs* .text.unlikely._ZN5quern16serial_line_rateEs*)
    /* quern::TtyLine::rate() const */
    *(.text._ZNK5quern7TtyLine4rateEv* .text.hot._ZNK5quern7TtyLine4rateEv* .text.unlikely._ZNK5quern7TtyLine4rateEv*)
    /* quern::other_frame_in_force[abi:cxx11](short, quern::LineParams const&) */
    *(.text._ZN5quern20other_frame_in_forceB5cxx11EsRKNS_10LineParamsE* .text.hot._ZN5quern20other_frame_in_forceB5cxx11EsRKNS_10LineParamsE* .text.unlikely._ZN5quern20other_frame_in_forceB5cxx11EsRKNS_10LineParamsE*)
    /* quern::serial_line_frame(short, quern::LineFrameInForce&) */
    *(.text._ZN5quern17serial_line_frameEsRNS_16LineFrameInForceE* .text.hot._ZN5quern17serial_line_frameEsRNS_16LineFrameInForceE* .text.unlikely._ZN5quern17serial_line_frameEsRNS_16LineFrameInForceE*)
    /* quern::LineSource::frame(quern::LineFrameInForce&) const */
    *(.text._ZNK5quern10LineSource5frameERNS_16LineFrameInForceE* .text.hot._ZNK5quern10LineSource5frameERNS_16LineFrameInForceE* .text.unlikely._ZNK5quern10LineSource5frameERNS_16LineFrameInForceE*)
    /* quern::(anonymous namespace)::line_in_use(quern::Options const&, std::__cxx11::basic_strin */
    *(.text._ZN5quern12_GLOBAL__N_111line_in_useERKNS_7OptionsERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEtiiSB_b* .text.hot._ZN5quern12_GLOBAL__N_111line_in_useERKNS_7OptionsERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEtiiSB_b* .text.unlikely._ZN5quern12_GLOBAL__N_111line_in_useERKNS_7OptionsERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEtiiSB_b*)
    /* quern::(anonymous namespace)::frame_text(quern::LineFrameInForce const&) */
    *(.text._ZN5quern12_GLOBAL__N_110frame_textERKNS_16LineFrameInForceE* .text.hot._ZN5quern12_GLOBAL__N_110frame_textERKNS_16LineFrameInForceE* .text.unlikely._ZN5quern12_GLOBAL__N_110frame_textERKNS_16LineFrameInForceE*)
    /* std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > std::opera */
    *(.text._ZStplIcSt11char_traitsIcESaIcEENSt7__cxx1112basic_stringIT_T0_T1_EEOS8_S5_* .text.hot._ZStplIcSt11char_traitsIcESaIcEENSt7__cxx1112basic_stringIT_T0_T1_EEOS8_S5_* .text.unlikely._ZStplIcSt11char_traitsIcESaIcEENSt7__cxx1112basic_stringIT_T0_T1_EEOS8_S5_*)
    /* quern::(anonymous namespace)::port_line(std::__cxx11::basic_string<char, std::char_traits< */
    *(.text._ZN5quern12_GLOBAL__N_19port_lineERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES6_S8_* .text.hot._ZN5quern12_GLOBAL__N_19port_lineERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES6_S8_* .text.unlikely._ZN5quern12_GLOBAL__N_19port_lineERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES6_S8_*)
    /* std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > std::opera */
    *(.text._ZStplIcSt11char_traitsIcESaIcEENSt7__cxx1112basic_stringIT_T0_T1_EERKS8_SA_* .text.hot._ZStplIcSt11char_traitsIcESaIcEENSt7__cxx1112basic_stringIT_T0_T1_EERKS8_SA_* .text.unlikely._ZStplIcSt11char_traitsIcESaIcEENSt7__cxx1112basic_stringIT_T0_T1_EERKS8_SA_*)
    /* quern::print_in_colour(char const*, unsigned char) */
    *(.text._ZN5quern15print_in_colourEPKch* .text.hot._ZN5quern15print_in_colourEPKch* .text.unlikely._ZN5quern15print_in_colourEPKch*)
    /* quern::(anonymous namespace)::LoopState::LoopState(quern::MonitoringViews const&) */
    *(.text._ZN5quern12_GLOBAL__N_19LoopStateC2ERKNS_15MonitoringViewsE* .text.hot._ZN5quern12_GLOBAL__N_19LoopStateC2ERKNS_15MonitoringViewsE* .text.unlikely._ZN5quern12_GLOBAL__N_19LoopStateC2ERKNS_15MonitoringViewsE*)
    /* quern::TextView::resize(int, int) */
    *(.text._ZN5quern8TextView6resizeEii* .text.hot._ZN5quern8TextView6resizeEii* .text.unlikely._ZN5quern8TextView6resizeEii*)
    /* std::__new_allocator<int>::allocate(unsigned long, void const*) */
    *(.text._ZNSt15__new_allocatorIiE8allocateEmPKv* .text.hot._ZNSt15__new_allocatorIiE8allocateEmPKv* .text.unlikely._ZNSt15__new_allocatorIiE8allocateEmPKv*)
    /* std::vector<unsigned long, std::allocator<unsigned long> >::vector(unsigned long, unsigned */
    *(.text._ZNSt6vectorImSaImEEC2EmRKmRKS0_* .text.hot._ZNSt6vectorImSaImEEC2EmRKmRKS0_* .text.unlikely._ZNSt6vectorImSaImEEC2EmRKmRKS0_*)
    /* quern::(anonymous namespace)::LoopLine& std::vector<quern::(anonymous namespace)::LoopLine */
    *(.text._ZNSt6vectorIN5quern12_GLOBAL__N_18LoopLineESaIS2_EE12emplace_backIJS2_EEERS2_DpOT_* .text.hot._ZNSt6vectorIN5quern12_GLOBAL__N_18LoopLineESaIS2_EE12emplace_backIJS2_EEERS2_DpOT_* .text.unlikely._ZNSt6vectorIN5quern12_GLOBAL__N_18LoopLineESaIS2_EE12emplace_backIJS2_EEERS2_DpOT_*)
    /* quern::(anonymous namespace)::LoopLine::LoopLine(quern::(anonymous namespace)::LoopLine&&) */
    *(.text._ZN5quern12_GLOBAL__N_18LoopLineC2EOS1_* .text.hot._ZN5quern12_GLOBAL__N_18LoopLineC2EOS1_* .text.unlikely._ZN5quern12_GLOBAL__N_18LoopLineC2EOS1_*)
    /* quern::get_time(quern::TimeOfDay&) */
    *(.text._ZN5quern8get_timeERNS_9TimeOfDayE* .text.hot._ZN5quern8get_timeERNS_9TimeOfDayE* .text.unlikely._ZN5quern8get_timeERNS_9TimeOfDayE*)
    /* quern::program_waiter() */
    *(.text._ZN5quern14program_waiterEv* .text.hot._ZN5quern14program_waiterEv* .text.unlikely._ZN5quern14program_waiterEv*)
    /* quern::Waiter::add() */
    *(.text._ZN5quern6Waiter3addEv* .text.hot._ZN5quern6Waiter3addEv* .text.unlikely._ZN5quern6Waiter3addEv*)
    /* quern::(anonymous namespace)::fit_views(quern::(anonymous namespace)::LoopState&) */
    *(.text._ZN5quern12_GLOBAL__N_19fit_viewsERNS0_9LoopStateE* .text.hot._ZN5quern12_GLOBAL__N_19fit_viewsERNS0_9LoopStateE* .text.unlikely._ZN5quern12_GLOBAL__N_19fit_viewsERNS0_9LoopStateE*)
    /* quern::TextWindow::resize(int, int) */
    *(.text._ZN5quern10TextWindow6resizeEii* .text.hot._ZN5quern10TextWindow6resizeEii* .text.unlikely._ZN5quern10TextWindow6resizeEii*)
    /* quern::TextWindow::grid() */
    *(.text._ZN5quern10TextWindow4gridEv* .text.hot._ZN5quern10TextWindow4gridEv* .text.unlikely._ZN5quern10TextWindow4gridEv*)
    /* quern::(anonymous namespace)::show_live_or_history(quern::(anonymous namespace)::LoopState */
    *(.text._ZN5quern12_GLOBAL__N_120show_live_or_historyERNS0_9LoopStateE* .text.hot._ZN5quern12_GLOBAL__N_120show_live_or_historyERNS0_9LoopStateE* .text.unlikely._ZN5quern12_GLOBAL__N_120show_live_or_historyERNS0_9LoopStateE*)
    /* quern::show_window(quern::CellGrid*) */
    *(.text._ZN5quern11show_windowEPNS_8CellGridE* .text.hot._ZN5quern11show_windowEPNS_8CellGridE* .text.unlikely._ZN5quern11show_windowEPNS_8CellGridE*)
    /* quern::serial_line_state(short, quern::SerialLineState&) */
    *(.text._ZN5quern17serial_line_stateEsRNS_15SerialLineStateE* .text.hot._ZN5quern17serial_line_stateEsRNS_15SerialLineStateE* .text.unlikely._ZN5quern17serial_line_stateEsRNS_15SerialLineStateE*)
    /* quern::TtyLine::lost() const */
    *(.text._ZNK5quern7TtyLine4lostEv* .text.hot._ZNK5quern7TtyLine4lostEv* .text.unlikely._ZNK5quern7TtyLine4lostEv*)
    /* quern::(anonymous namespace)::read_after_refill(quern::(anonymous namespace)::Port&, unsig */
    *(.text._ZN5quern12_GLOBAL__N_117read_after_refillERNS0_4PortEPhsRsS4_Rt* .text.hot._ZN5quern12_GLOBAL__N_117read_after_refillERNS0_4PortEPhsRsS4_Rt* .text.unlikely._ZN5quern12_GLOBAL__N_117read_after_refillERNS0_4PortEPhsRsS4_Rt*)
    /* quern::TtyLine::read(unsigned char*, int) */
    *(.text._ZN5quern7TtyLine4readEPhi* .text.hot._ZN5quern7TtyLine4readEPhi* .text.unlikely._ZN5quern7TtyLine4readEPhi*)
    /* quern::(anonymous namespace)::look_for_keys(quern::(anonymous namespace)::Console&) */
    *(.text._ZN5quern12_GLOBAL__N_113look_for_keysERNS0_7ConsoleE* .text.hot._ZN5quern12_GLOBAL__N_113look_for_keysERNS0_7ConsoleE* .text.unlikely._ZN5quern12_GLOBAL__N_113look_for_keysERNS0_7ConsoleE*)
    /* quern::(anonymous namespace)::FdTerminal::read_available(unsigned char*, unsigned long) */
    *(.text._ZN5quern12_GLOBAL__N_110FdTerminal14read_availableEPhm* .text.hot._ZN5quern12_GLOBAL__N_110FdTerminal14read_availableEPhm* .text.unlikely._ZN5quern12_GLOBAL__N_110FdTerminal14read_availableEPhm*)
    /* quern::Waiter::clear_deadline(int) */
    *(.text._ZN5quern6Waiter14clear_deadlineEi* .text.hot._ZN5quern6Waiter14clear_deadlineEi* .text.unlikely._ZN5quern6Waiter14clear_deadlineEi*)
    /* quern::LineSource::wait_events() const */
    *(.text._ZNK5quern10LineSource11wait_eventsEv* .text.hot._ZNK5quern10LineSource11wait_eventsEv* .text.unlikely._ZNK5quern10LineSource11wait_eventsEv*)
    /* quern::TtyLine::wait_descriptor() const */
    *(.text._ZNK5quern7TtyLine15wait_descriptorEv* .text.hot._ZNK5quern7TtyLine15wait_descriptorEv* .text.unlikely._ZNK5quern7TtyLine15wait_descriptorEv*)
    /* quern::TtyLine::retry_delay_ms() const */
    *(.text._ZNK5quern7TtyLine14retry_delay_msEv* .text.hot._ZNK5quern7TtyLine14retry_delay_msEv* .text.unlikely._ZNK5quern7TtyLine14retry_delay_msEv*)
    /* quern::Waiter::set_deadline_in(int, long) */
    *(.text._ZN5quern6Waiter15set_deadline_inEil* .text.hot._ZN5quern6Waiter15set_deadline_inEil* .text.unlikely._ZN5quern6Waiter15set_deadline_inEil*)
    /* quern::TtyLine::can_sleep_in_read() const */
    *(.text._ZNK5quern7TtyLine17can_sleep_in_readEv* .text.hot._ZNK5quern7TtyLine17can_sleep_in_readEv* .text.unlikely._ZNK5quern7TtyLine17can_sleep_in_readEv*)
    /* quern::(anonymous namespace)::FdTerminal::utf8() */
    *(.text._ZN5quern12_GLOBAL__N_110FdTerminal4utf8Ev* .text.hot._ZN5quern12_GLOBAL__N_110FdTerminal4utf8Ev* .text.unlikely._ZN5quern12_GLOBAL__N_110FdTerminal4utf8Ev*)
    /* quern::(anonymous namespace)::FdTerminal::note_alternate_screen(bool) */
    *(.text._ZN5quern12_GLOBAL__N_110FdTerminal21note_alternate_screenEb* .text.hot._ZN5quern12_GLOBAL__N_110FdTerminal21note_alternate_screenEb* .text.unlikely._ZN5quern12_GLOBAL__N_110FdTerminal21note_alternate_screenEb*)
    /* quern::(anonymous namespace)::append_colour(unsigned char, bool, std::__cxx11::basic_strin */
    *(.text._ZN5quern12_GLOBAL__N_113append_colourEhbRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE* .text.hot._ZN5quern12_GLOBAL__N_113append_colourEhbRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE* .text.unlikely._ZN5quern12_GLOBAL__N_113append_colourEhbRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE*)
    /* quern::(anonymous namespace)::watch_console(quern::(anonymous namespace)::Console&) */
    *(.text._ZN5quern12_GLOBAL__N_113watch_consoleERNS0_7ConsoleE* .text.hot._ZN5quern12_GLOBAL__N_113watch_consoleERNS0_7ConsoleE* .text.unlikely._ZN5quern12_GLOBAL__N_113watch_consoleERNS0_7ConsoleE*)
    /* quern::(anonymous namespace)::FdTerminal::input_descriptor() */
    *(.text._ZN5quern12_GLOBAL__N_110FdTerminal16input_descriptorEv* .text.hot._ZN5quern12_GLOBAL__N_110FdTerminal16input_descriptorEv* .text.unlikely._ZN5quern12_GLOBAL__N_110FdTerminal16input_descriptorEv*)
    /* quern::(anonymous namespace)::FdTerminal::signals_input(int) */
    *(.text._ZN5quern12_GLOBAL__N_110FdTerminal13signals_inputEi* .text.hot._ZN5quern12_GLOBAL__N_110FdTerminal13signals_inputEi* .text.unlikely._ZN5quern12_GLOBAL__N_110FdTerminal13signals_inputEi*)
    /* quern::(anonymous namespace)::ready_to_sleep() */
    *(.text._ZN5quern12_GLOBAL__N_114ready_to_sleepEv* .text.hot._ZN5quern12_GLOBAL__N_114ready_to_sleepEv* .text.unlikely._ZN5quern12_GLOBAL__N_114ready_to_sleepEv*)
    /* quern::Waiter::wait(int, std::function<int (pollfd*, unsigned long, int)> const&) */
    *(.text._ZN5quern6Waiter4waitEiRKSt8functionIFiP6pollfdmiEE* .text.hot._ZN5quern6Waiter4waitEiRKSt8functionIFiP6pollfdmiEE* .text.unlikely._ZN5quern6Waiter4waitEiRKSt8functionIFiP6pollfdmiEE*)
    /* std::_Function_handler<int (pollfd*, unsigned long, int), quern::(anonymous namespace)::te */
    *(.text._ZNSt17_Function_handlerIFiP6pollfdmiEZN5quern12_GLOBAL__N_113terminal_pollERNS4_7ConsoleEEUlS1_miE_E9_M_invokeERKSt9_Any_dataOS1_OmOi* .text.hot._ZNSt17_Function_handlerIFiP6pollfdmiEZN5quern12_GLOBAL__N_113terminal_pollERNS4_7ConsoleEEUlS1_miE_E9_M_invokeERKSt9_Any_dataOS1_OmOi* .text.unlikely._ZNSt17_Function_handlerIFiP6pollfdmiEZN5quern12_GLOBAL__N_113terminal_pollERNS4_7ConsoleEEUlS1_miE_E9_M_invokeERKSt9_Any_dataOS1_OmOi*)
    /* quern::(anonymous namespace)::FdTerminal::poll(pollfd*, unsigned long, int) */
    *(.text._ZN5quern12_GLOBAL__N_110FdTerminal4pollEP6pollfdmi* .text.hot._ZN5quern12_GLOBAL__N_110FdTerminal4pollEP6pollfdmi* .text.unlikely._ZN5quern12_GLOBAL__N_110FdTerminal4pollEP6pollfdmi*)
    /* std::_Function_handler<int (pollfd*, unsigned long, int), quern::(anonymous namespace)::te */
    *(.text._ZNSt17_Function_handlerIFiP6pollfdmiEZN5quern12_GLOBAL__N_113terminal_pollERNS4_7ConsoleEEUlS1_miE_E10_M_managerERSt9_Any_dataRKS9_St18_Manager_operation* .text.hot._ZNSt17_Function_handlerIFiP6pollfdmiEZN5quern12_GLOBAL__N_113terminal_pollERNS4_7ConsoleEEUlS1_miE_E10_M_managerERSt9_Any_dataRKS9_St18_Manager_operation* .text.unlikely._ZNSt17_Function_handlerIFiP6pollfdmiEZN5quern12_GLOBAL__N_113terminal_pollERNS4_7ConsoleEEUlS1_miE_E10_M_managerERSt9_Any_dataRKS9_St18_Manager_operation*)
    /* quern::(anonymous namespace)::redraw_status() */
    *(.text._ZN5quern12_GLOBAL__N_113redraw_statusEv* .text.hot._ZN5quern12_GLOBAL__N_113redraw_statusEv* .text.unlikely._ZN5quern12_GLOBAL__N_113redraw_statusEv*)
    /* quern::CaptureWriter::mark(quern::CaptureEvent, quern::TimeOfDay const&, long, int) */
    *(.text._ZN5quern13CaptureWriter4markENS_12CaptureEventERKNS_9TimeOfDayEli* .text.hot._ZN5quern13CaptureWriter4markENS_12CaptureEventERKNS_9TimeOfDayEli* .text.unlikely._ZN5quern13CaptureWriter4markENS_12CaptureEventERKNS_9TimeOfDayEli*)
    /* quern::capture_write(char const*) */
    *(.text._ZN5quern13capture_writeEPKc* .text.hot._ZN5quern13capture_writeEPKc* .text.unlikely._ZN5quern13capture_writeEPKc*)
    /* quern::capture_put_bytes(unsigned char const*, unsigned long) */
    *(.text._ZN5quern17capture_put_bytesEPKhm* .text.hot._ZN5quern17capture_put_bytesEPKhm* .text.unlikely._ZN5quern17capture_put_bytesEPKhm*)
    /* quern::FrameRenderer::shown_hash(int) */
    *(.text._ZN5quern13FrameRenderer10shown_hashEi* .text.hot._ZN5quern13FrameRenderer10shown_hashEi* .text.unlikely._ZN5quern13FrameRenderer10shown_hashEi*)
    /* quern::FrameRenderer::move_rows(quern::TextScreen const&, int, quern::RowSet const&, bool, */
    *(.text._ZZN5quern13FrameRenderer9move_rowsERKNS_10TextScreenEiRKNS_6RowSetEbRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEENKUliiE0_clEii* .text.hot._ZZN5quern13FrameRenderer9move_rowsERKNS_10TextScreenEiRKNS_6RowSetEbRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEENKUliiE0_clEii* .text.unlikely._ZZN5quern13FrameRenderer9move_rowsERKNS_10TextScreenEiRKNS_6RowSetEbRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEENKUliiE0_clEii*)
    /* quern::FrameRenderer::move_rows(quern::TextScreen const&, int, quern::RowSet const&, bool, */
    *(.text._ZZN5quern13FrameRenderer9move_rowsERKNS_10TextScreenEiRKNS_6RowSetEbRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEENKUliE_clEi* .text.hot._ZZN5quern13FrameRenderer9move_rowsERKNS_10TextScreenEiRKNS_6RowSetEbRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEENKUliE_clEi* .text.unlikely._ZZN5quern13FrameRenderer9move_rowsERKNS_10TextScreenEiRKNS_6RowSetEbRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEENKUliE_clEi*)
    /* int quern::(anonymous namespace)::paint_cost_over<quern::(anonymous namespace)::paint_cost */
    *(.text._ZN5quern12_GLOBAL__N_115paint_cost_overIZNS0_10paint_costEPKNS_10ScreenCellEiS4_EUliE_EEiS4_iRKT_* .text.hot._ZN5quern12_GLOBAL__N_115paint_cost_overIZNS0_10paint_costEPKNS_10ScreenCellEiS4_EUliE_EEiS4_iRKT_* .text.unlikely._ZN5quern12_GLOBAL__N_115paint_cost_overIZNS0_10paint_costEPKNS_10ScreenCellEiS4_EUliE_EEiS4_iRKT_*)
    /* quern::FrameRenderer::move_rows(quern::TextScreen const&, int, quern::RowSet const&, bool, */
    *(.text._ZZN5quern13FrameRenderer9move_rowsERKNS_10TextScreenEiRKNS_6RowSetEbRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEENKUlicE1_clEic* .text.hot._ZZN5quern13FrameRenderer9move_rowsERKNS_10TextScreenEiRKNS_6RowSetEbRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEENKUlicE1_clEic* .text.unlikely._ZZN5quern13FrameRenderer9move_rowsERKNS_10TextScreenEiRKNS_6RowSetEbRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEENKUlicE1_clEic*)
    /* quern::TextView::move_to(int, int) */
    *(.text._ZN5quern8TextView7move_toEii* .text.hot._ZN5quern8TextView7move_toEii* .text.unlikely._ZN5quern8TextView7move_toEii*)
    /* quern::CellGrid::scroll_up(int, int, int, quern::ScreenCell) */
    *(.text._ZN5quern8CellGrid9scroll_upEiiiNS_10ScreenCellE* .text.hot._ZN5quern8CellGrid9scroll_upEiiiNS_10ScreenCellE* .text.unlikely._ZN5quern8CellGrid9scroll_upEiiiNS_10ScreenCellE*)
    /* quern::History::row_left(quern::ScreenCell const*, int) */
    *(.text._ZN5quern7History8row_leftEPKNS_10ScreenCellEi* .text.hot._ZN5quern7History8row_leftEPKNS_10ScreenCellEi* .text.unlikely._ZN5quern7History8row_leftEPKNS_10ScreenCellEi*)
    /* std::deque<std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > */
    *(.text._ZNSt5dequeINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESaIS5_EE17_M_reallocate_mapEmb* .text.hot._ZNSt5dequeINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESaIS5_EE17_M_reallocate_mapEmb* .text.unlikely._ZNSt5dequeINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESaIS5_EE17_M_reallocate_mapEmb*)
    /* quern::(anonymous namespace)::wait_in(quern::(anonymous namespace)::Console&, int, bool) */
    *(.text._ZN5quern12_GLOBAL__N_17wait_inERNS0_7ConsoleEib* .text.hot._ZN5quern12_GLOBAL__N_17wait_inERNS0_7ConsoleEib* .text.unlikely._ZN5quern12_GLOBAL__N_17wait_inERNS0_7ConsoleEib*)
    /* quern::(anonymous namespace)::follow_wait(quern::(anonymous namespace)::Console&) */
    *(.text._ZN5quern12_GLOBAL__N_111follow_waitERNS0_7ConsoleE* .text.hot._ZN5quern12_GLOBAL__N_111follow_waitERNS0_7ConsoleE* .text.unlikely._ZN5quern12_GLOBAL__N_111follow_waitERNS0_7ConsoleE*)
    /* quern::Waiter::ready(int) const */
    *(.text._ZNK5quern6Waiter5readyEi* .text.hot._ZNK5quern6Waiter5readyEi* .text.unlikely._ZNK5quern6Waiter5readyEi*)
    /* void quern::(anonymous namespace)::for_each_open_file<quern::capture_sync()::{lambda()#1}> */
    *(.text._ZN5quern12_GLOBAL__N_118for_each_open_fileIZNS_12capture_syncEvEUlvE_EEvT_* .text.hot._ZN5quern12_GLOBAL__N_118for_each_open_fileIZNS_12capture_syncEvEUlvE_EEvT_* .text.unlikely._ZN5quern12_GLOBAL__N_118for_each_open_fileIZNS_12capture_syncEvEUlvE_EEvT_*)
    /* quern::(anonymous namespace)::show_count(short, int, long) */
    *(.text._ZN5quern12_GLOBAL__N_110show_countEsil* .text.hot._ZN5quern12_GLOBAL__N_110show_countEsil* .text.unlikely._ZN5quern12_GLOBAL__N_110show_countEsil*)
    /* quern::(anonymous namespace)::on_wake(int) */
    *(.text._ZN5quern12_GLOBAL__N_17on_wakeEi* .text.hot._ZN5quern12_GLOBAL__N_17on_wakeEi* .text.unlikely._ZN5quern12_GLOBAL__N_17on_wakeEi*)
    /* quern::ReceiveWindow::resize(int, int) */
    *(.text._ZN5quern13ReceiveWindow6resizeEii* .text.hot._ZN5quern13ReceiveWindow6resizeEii* .text.unlikely._ZN5quern13ReceiveWindow6resizeEii*)
    /* quern::WindowView::fit_grid(int, int, int) */
    *(.text._ZN5quern10WindowView8fit_gridEiii* .text.hot._ZN5quern10WindowView8fit_gridEiii* .text.unlikely._ZN5quern10WindowView8fit_gridEiii*)
    /* quern::WindowView::grid() */
    *(.text._ZN5quern10WindowView4gridEv* .text.hot._ZN5quern10WindowView4gridEv* .text.unlikely._ZN5quern10WindowView4gridEv*)
    /* quern::HexView::resize(int, int) */
    *(.text._ZN5quern7HexView6resizeEii* .text.hot._ZN5quern7HexView6resizeEii* .text.unlikely._ZN5quern7HexView6resizeEii*)
    /* the pass's cold parts */
    *(.text.unlikely._ZN5quern7TtyLine4takeEPhi*
      .text.unlikely._ZN5quern7TtyLine13sleep_in_readEPhiPFbvE*
      .text.unlikely._ZN5quern12_GLOBAL__N_113wait_for_moreERNS0_9LoopStateE*
      .text.unlikely._ZN5quern12_GLOBAL__N_14tookERNS0_4PortEi*
      .text.unlikely._ZNK5quern7TtyLine12error_countsEv*
      .text.unlikely._ZN5quern12ReadingOrder11start_roundEv*
      .text.unlikely._ZN5quern6Waiter5watchEiis*
      .text.unlikely._ZN5quern15monitoring_loopElbRKNS_15MonitoringViewsERKNS_7RunEndsE*
      .text.unlikely._ZN5quern12_GLOBAL__N_110read_clockERNS0_7ConsoleE*
      .text.unlikely._ZN5quern12system_clockEv*
      .text.unlikely._ZN5quern12_GLOBAL__N_111SystemClock3nowEv*
      .text.unlikely._ZN5quern12_GLOBAL__N_113write_captureERNS0_9LoopStateEb*
      .text.unlikely._ZN5quern12_GLOBAL__N_118for_each_open_fileIZNS_13capture_flushEvEUlvE_EEvT_*
      .text.unlikely._ZN5quern12_GLOBAL__N_112write_bufferEv*
      .text.unlikely._ZN5quern12_GLOBAL__N_19write_allEPKhm*
      .text.unlikely._ZN5quern12capture_lossEv*
      .text.unlikely._ZN5quern21refresh_screen_if_dueEv*
      .text.unlikely._ZN5quern12_GLOBAL__N_114present_if_oldERNS0_7ConsoleE*
      .text.unlikely._ZN5quern12_GLOBAL__N_17presentERNS0_7ConsoleEb*
      .text.unlikely._ZN5quern15system_terminalEv*
      .text.unlikely._ZN5quern12_GLOBAL__N_110FdTerminal14take_continuedEv*
      .text.unlikely._ZN5quern12_GLOBAL__N_120follow_terminal_sizeERNS0_7ConsoleE*
      .text.unlikely._ZN5quern12_GLOBAL__N_110FdTerminal4sizeEv*
      .text.unlikely._ZN5quern12_GLOBAL__N_17composeERNS0_7ConsoleE*
      .text.unlikely._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE6appendEPKcm*
      .text.unlikely._ZN5quern13FrameRenderer7move_toEiiRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE*
      .text.unlikely._ZN5quern13FrameRenderer13set_renditionENS0_9RenditionERNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE*
      .text.unlikely._ZN5quern11append_utf8EDiRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE*
      .text.unlikely._ZN5quern11encode_utf8EDiPc*
      .text.unlikely._ZN5quern12_GLOBAL__N_113send_waitlessERNS0_7ConsoleERNS_8TerminalESt17basic_string_viewIcSt11char_traitsIcEE*
      .text.unlikely._ZN5quern12_GLOBAL__N_110FdTerminal10write_someESt17basic_string_viewIcSt11char_traitsIcEE*
      .text.unlikely._ZN5quern13ReceiveWindow9put_charsEPKhmm*
      .text.unlikely._ZNK5quern13ReceiveWindow12place_cursorEv*
      .text.unlikely._ZN5quern17set_text_positionEss*
      .text.unlikely._ZN5quern15set_text_colourEh*
      .text.unlikely._ZN5quern7HexView9put_charsEPKhmm*
      .text.unlikely._ZN5quern7HexView14put_row_piecesEiPKhmm*
      .text.unlikely._ZNK5quern7HexView12place_cursorEv*
      .text.unlikely._ZN5quern12_GLOBAL__N_113append_numberEiRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE*
      .text.unlikely._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE9push_backEc*
      .text.unlikely._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE6resizeEmc*
      .text.unlikely._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE14_M_replace_auxEmmmc*)
  }
  .text.streaming :
  {
    *(.text.hot .text.hot.*)
  }
}
INSERT BEFORE .text;
