/* Puts the C runtime's tables (.CRT) and the template of thread-local data
   (.tls) into .data, with the order of their pieces that ld's default script
   gives them there. Each of those sections is only a few bytes, all three
   are writable data, and each section of its own costs a 512-byte block of
   the file. Added to the default script (INSERT): everything else stays
   where that script puts it. DataSection.cmake checks that the default
   script still places these pieces as this one repeats. */
SECTIONS
{
  .data BLOCK(__section_alignment__) :
  {
    *(.data)
    *(.data2)
    *(SORT(.data$*))
    KEEP (*(.jcr))
    *(.data_cygwin_nocopy)
    /* Each table lies between its $..A and $..Z pieces; sorted by name, the
       pieces of one table stay together and in order. */
    KEEP (*(SORT(.CRT$*)))
    /* The template runs from the start of .tls to .tls$ZZZ. */
    KEEP (*(.tls$AAA))
    KEEP (*(.tls))
    KEEP (*(.tls$))
    KEEP (*(SORT(.tls$*)))
    KEEP (*(.tls$ZZZ))
  }
}
INSERT BEFORE .data;
