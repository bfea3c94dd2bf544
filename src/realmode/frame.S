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

# Each stub pushes its slot number and enters the common frame; the frame
# leaves through the far return with the slot's byte count.
        .globl  DriverInitStub
DriverInitStub:
        pushw   $52
        jmp     CommonFrame
        .org    DriverInitStub + 8, 0x90

EntryStubs:
        .set    k, 0
        .rept   52
        pushw   $k
        jmp     CommonFrame
        .org    EntryStubs + 8 * (k + 1), 0x90
        .set    k, k + 1
        .endr

        .globl  DataSegmentWord
DataSegmentWord:
        .word   __data_paragraph        # relocated: the driver's data segment

# Far returns for the byte counts the ten ReturnStubs do not cover.
LongReturnStubs:
        .irp    n, 20, 22, 24, 26, 28, 30, 32, 34
        lret    $\n
        .endr

# On entry the host's stack holds the slot number, the far return address and
# the arguments. The frame saves every register the convention keeps, moves
# to the driver's data segment and its own stack, calls SisEntry, and comes
# back with the result in DX:AX.
        .set    SavedBytes, 28          # 4 segment registers, 5 dword registers
        .set    SlotAt, SavedBytes
        .set    ArgsAt, SavedBytes + 2 + 4

CommonFrame:
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        pushl   %ebp
        pushl   %edi
        pushl   %esi
        pushl   %ecx
        pushl   %ebx
        movw    %sp, %bp
        movw    %cs:DataSegmentWord, %cx
        movw    %cx, %ds
        movw    %ss, HostSs
        movl    %esp, HostEsp
        movzwl  SlotAt(%bp), %eax       # slot number
        leaw    ArgsAt(%bp), %dx
        movzwl  %dx, %edx               # arguments' offset
        movw    %ss, %bx
        movzwl  %bx, %ecx               # arguments' segment
        movw    %ds, %bx
        movw    %bx, %ss
        movl    $DriverStackTop, %esp
        movw    %bx, %es
        cld
        calll   SisEntry
        movl    %eax, %edx
        shrl    $16, %edx
        movw    HostSs, %ss
        movl    HostEsp, %esp
        movw    %sp, %bp
        movw    SlotAt(%bp), %bx
        movzbw  SisEntryBytes(%bx), %bx
        # The far return that removes bx bytes: RETF at 0x57, RETF n at
        # 0x55 + 1.5 n for n up to 18, the long stubs beyond.
        movw    %bx, %cx
        shrw    $1, %cx
        addw    %cx, %bx                # 1.5 n
        cmpw    $27, %bx
        ja      1f
        addw    $ReturnStubs - 2, %bx
        cmpw    $ReturnStubs - 2, %bx
        jne     2f
        movw    $ReturnStubs, %bx
        jmp     2f
1:      addw    $LongReturnStubs - 30, %bx
2:      movw    %bx, SlotAt(%bp)        # the near return below goes there
        popl    %ebx
        popl    %ecx
        popl    %esi
        popl    %edi
        popl    %ebp
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        ret

        .section .bss.frame, "aw", @nobits
HostSs:  .space  2
HostEsp: .space  4

        .section .note.GNU-stack, "", @progbits
