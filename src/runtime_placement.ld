/* Where the linker puts the pieces of the static C++ runtime that every start calls (operator
   new and delete, the guards of function-local statics) and the C library's atexit: before
   the program's own code, in the pages that a start maps anyway. Left where the libraries are
   linked, at the far end of the code, the first call to each has the kernel map the 64 KiB
   around it, for a few hundred bytes. The rest of the default layout stays as it is. */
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
}
INSERT BEFORE .text;
