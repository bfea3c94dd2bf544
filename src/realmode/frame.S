# The fixed head of the driver image and the frame around every entry.
#
# Offset 0: near jump to the DriverInit body at 0x00DB. Offset 3: far pointer
# to the DescriptionText (its segment word relocated). 0x0007: the LoadBanner
# (from the C++ side). 0x0057: the ten ReturnStubs. 0x0073: the EntryTable.
# 0x00DB: DriverInit's stub, then one eight-byte stub per slot, then the
# relocated word that names the data segment, then the common frame.

        .code16

        .section .frame.head, "ax"
        .globl  ImageStart
ImageStart:
        jmp     DriverInitStub          # assembled as E9 rel16: three bytes
        .word   0                       # DescriptionText: offset 0 of the data segment
        .word   __data_paragraph        # its segment, relocated by the loader

        .section .frame.tail, "ax"
ReturnStubs:
        lret
        .irp    n, 2, 4, 6, 8, 10, 12, 14, 16, 18
        lret    $\n
        .endr

        .globl  EntryTable
EntryTable:
        .set    k, 0
        .rept   52
        .word   EntryStubs + 8 * k
        .set    k, k + 1
        .endr

# Each stub loads its slot number into AX (which carries the result back, so
# the host expects nothing of it) and enters the common frame; the frame
# leaves through the far return with the slot's byte count.
        .globl  DriverInitStub
DriverInitStub:
        movw    $52, %ax
        jmp     CommonFrame
        .org    DriverInitStub + 8, 0x90

EntryStubs:
        .set    k, 0
        .rept   52
        movw    $k, %ax
        jmp     CommonFrame
        .org    EntryStubs + 8 * (k + 1), 0x90
        .set    k, k + 1
        .endr

        .globl  DataSegmentWord
DataSegmentWord:
        .word   __data_paragraph        # relocated: the driver's data segment

# Far returns for the byte counts the ten ReturnStubs do not cover.
        .globl  LongReturnStubs
LongReturnStubs:
        .irp    n, 20, 22, 24, 26, 28, 30, 32, 34
        lret    $\n
        .endr

# On entry AX holds the slot number and the host's stack the far return
# address and the arguments. On the emulated CPU a store to memory costs far
# more than any other instruction, so the frame stores only what the C++ code
# does not keep itself: SisEntry keeps EBX, ESI, EDI and EBP whole, and nothing
# in the driver loads GS. On the host's stack go three dwords: the offset of
# the far return that removes the slot's bytes (right below the return
# address, for the near return at the end) with FS, then ECX, then DS with
# ES; the host's SS and ESP go to the data segment. The frame then moves to
# the driver's data segment and its own stack, calls SisEntry, and comes back
# with the result in DX:AX.
        .set    SavedBytes, 12
        .set    ArgsAt, SavedBytes + 4

CommonFrame:
        movzwl  %ax, %eax               # slot number
        movzbl  %cs:SisEntryBytes(%eax), %edx
        # The far return that removes n bytes: RETF at 0x57, RETF n at
        # 0x55 + 1.5 n for n up to 18, the long stubs beyond.
        leal    (%edx,%edx,2), %edx
        shrl    $1, %edx                # 1.5 n
        cmpw    $27, %dx
        ja      1f
        addw    $ReturnStubs - 2, %dx
        cmpw    $ReturnStubs - 2, %dx
        jne     2f
        movw    $ReturnStubs, %dx
        jmp     2f
1:      addw    $LongReturnStubs - 30, %dx
2:      shll    $16, %edx
        movw    %fs, %dx
        pushl   %edx
        pushl   %ecx
        movw    %ds, %dx
        shll    $16, %edx
        movw    %es, %dx
        pushl   %edx
        movw    %cs:DataSegmentWord, %ds
        movw    %ss, HostSs
        movl    %esp, HostEsp
        movzwl  %sp, %edx
        addw    $ArgsAt, %dx            # arguments' offset, wrapping as SP does
        movw    %ss, %cx
        movzwl  %cx, %ecx               # arguments' segment
        movw    %cs:DataSegmentWord, %ss
        movl    $DriverStackTop, %esp
        movw    %cs:DataSegmentWord, %es
        cld
        calll   SisEntry
        movl    %eax, %edx
        shrl    $16, %edx
        movw    HostSs, %ss
        movl    HostEsp, %esp
        popw    %es
        popw    %ds
        popl    %ecx
        popw    %fs
        ret                             # to the far return

        .section .bss.frame, "aw", @nobits
HostSs:  .space  2
HostEsp: .space  4

        .section .note.GNU-stack, "", @progbits
