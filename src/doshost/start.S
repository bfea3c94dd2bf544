# The DOS host's machine-level parts: the .COM entry, the DOS and BIOS calls
# it makes itself, the far call into the driver, and the two interrupt hooks.
# A .COM program runs with CS = DS = ES = SS = its PSP, so every variable here
# is reached through CS, whatever segment registers the interrupted code had.

        .code16
        .set    DriverMode, 0x39
        .set    TsengMode, 0x3D

        .section .start, "ax"
        .globl  _start
_start:
        cld
        movl    $MainStackTop, %esp
        # DOS loads only the file; the rest of the program is zeroed here.
        movw    $__bss_start, %di
        movw    $__end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        # The handlers the vector table holds now, before any hook.
        xorw    %ax, %ax
        movw    %ax, %es
        movl    %es:0x40, %eax
        movl    %eax, Original10
        movl    %es:0x84, %eax
        movl    %eax, Original21
        movw    %ds, %ax
        movw    %ax, %es
        calll   HostMain
        movb    $0x4C, %ah
        int     $0x21

        .text
# void SysCall(SysRegs* r, uint32_t vector), regparm: calls the original
# handler of INT 10h or 21h with AX, BX, CX, DX, SI, DI, DS, ES from *r and
# stores them and the flags back.
        .globl  SysCall
SysCall:
        pushal
        pushw   %ds
        pushw   %es
        movw    %ax, %si
        movw    %si, %cs:SysRegsAt
        movl    %cs:Original21, %eax
        cmpb    $0x10, %dl
        jne     1f
        movl    %cs:Original10, %eax
1:      movl    %eax, %cs:SysTarget
        movw    %cs:14(%si), %ax
        movw    %ax, %es
        movw    %cs:2(%si), %bx
        movw    %cs:4(%si), %cx
        movw    %cs:6(%si), %dx
        movw    %cs:10(%si), %di
        movw    %cs:0(%si), %ax
        pushw   %cs:12(%si)
        movw    %cs:8(%si), %si
        popw    %ds
        pushfw
        lcallw  *%cs:SysTarget
        pushfw
        pushw   %si
        movw    %cs:SysRegsAt, %si
        movw    %ax, %cs:0(%si)
        movw    %bx, %cs:2(%si)
        movw    %cx, %cs:4(%si)
        movw    %dx, %cs:6(%si)
        movw    %di, %cs:10(%si)
        popw    %cs:8(%si)
        popw    %cs:16(%si)
        movw    %ds, %cs:12(%si)
        movw    %es, %cs:14(%si)
        popw    %es
        popw    %ds
        popal
        retl

# void DriverCall(): far-calls CallTarget with the CallCount words of
# CallWords pushed in order, the registers set to the sentinels a host leaves
# in them and DS = CallDs, and records what comes back in the After words.
        .globl  DriverCall
DriverCall:
        pushal
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movl    %esp, %cs:CallHostEsp
        movw    %cs:CallCount, %cx
        movw    $CallWords, %si
1:      testw   %cx, %cx
        jz      2f
        pushw   %cs:(%si)
        addw    $2, %si
        decw    %cx
        jmp     1b
2:      movw    %sp, %cs:CallSpBefore
        movw    %cs:CallDs, %ax
        movw    %ax, %ds
        movw    $0xE5E5, %ax
        movw    %ax, %es
        movw    $0xA1A1, %ax
        movw    $0xB2B2, %bx
        movw    $0xC3C3, %cx
        movw    $0xD4D4, %dx
        movw    $0x5E5E, %si
        movw    $0xD1D1, %di
        movw    $0xB9B9, %bp
        lcallw  *%cs:CallTarget
        pushfw
        popw    %cs:AfterFlags
        movw    %ax, %cs:AfterAx
        movw    %bx, %cs:AfterBx
        movw    %cx, %cs:AfterCx
        movw    %dx, %cs:AfterDx
        movw    %si, %cs:AfterSi
        movw    %di, %cs:AfterDi
        movw    %bp, %cs:AfterBp
        movw    %sp, %cs:AfterSp
        movw    %ds, %cs:AfterDs
        movw    %ss, %cs:AfterSs
        movw    %cs, %ax
        movw    %ax, %ss
        movl    %cs:CallHostEsp, %esp
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        retl

# Runs the C++ routine HookRoutine names on the host's own stack with
# DS = ES = SS = CS. The interrupted code's AX, DX and DS are in HookAx,
# HookDx and HookDs; every register comes back as it was.
RunHook:
        movw    %ax, %cs:HookAx
        movw    %dx, %cs:HookDx
        movw    %ds, %cs:HookDs
        movw    %ss, %cs:HookSs
        movl    %esp, %cs:HookEsp
        movw    %cs, %ax
        movw    %ax, %ss
        movl    $HookStackTop, %esp
        pushfl
        pushal
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    %ax, %ds
        movw    %ax, %es
        cld
        calll   *%cs:HookRoutine
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        popfl
        movw    %cs:HookSs, %ss
        movl    %cs:HookEsp, %esp
        movw    %cs:HookAx, %ax
        retw

# INT 21h: text printed through function 09h is recorded, then every call
# goes on to DOS unchanged.
        .globl  Int21Hook
Int21Hook:
        cmpb    $0x09, %ah
        jne     1f
        movl    $OnPrint, %cs:HookRoutine
        callw   RunHook
1:      ljmpw   *%cs:Original21

# INT 10h: the driver's mode number 0x39 becomes the Tseng BIOS's 0x3D on a
# mode set and the other way round on AH=0Fh; everything else goes on as it is.
        .globl  Int10Hook
Int10Hook:
        cmpb    $0x00, %ah
        je      SetModeHook
        cmpb    $0x0F, %ah
        je      GetModeHook
        ljmpw   *%cs:Original10
SetModeHook:
        pushw   %ax
        andb    $0x7F, %al
        cmpb    $DriverMode, %al
        popw    %ax
        jne     1f
        andb    $0x80, %al
        orb     $TsengMode, %al
1:      movl    $OnSetMode, %cs:HookRoutine
        callw   RunHook
        ljmpw   *%cs:Original10
GetModeHook:
        pushfw
        lcallw  *%cs:Original10
        pushw   %ax
        andb    $0x7F, %al
        cmpb    $TsengMode, %al
        popw    %ax
        jne     1f
        andb    $0x80, %al
        orb     $DriverMode, %al
1:      iretw

        .data
        .balign 4
        .globl  Original10, Original21, CallTarget
Original10:     .long   0
Original21:     .long   0
SysTarget:      .long   0
CallTarget:     .long   0
HookRoutine:    .long   0
CallHostEsp:    .long   0
HookEsp:        .long   0
        .globl  CallCount, CallDs, CallSpBefore, CallWords
        .globl  AfterFlags, AfterAx, AfterBx, AfterCx, AfterDx, AfterSi, AfterDi, AfterBp, AfterSp, AfterDs, AfterSs
        .globl  HookAx, HookDx, HookDs
SysRegsAt:      .word   0
CallCount:      .word   0
CallDs:         .word   0
CallSpBefore:   .word   0
AfterFlags:     .word   0
AfterAx:        .word   0
AfterBx:        .word   0
AfterCx:        .word   0
AfterDx:        .word   0
AfterSi:        .word   0
AfterDi:        .word   0
AfterBp:        .word   0
AfterSp:        .word   0
AfterDs:        .word   0
AfterSs:        .word   0
HookAx:         .word   0
HookDx:         .word   0
HookDs:         .word   0
HookSs:         .word   0
CallWords:      .space  64

        .section .bss
        .balign 16
        .space  4096
MainStackTop:
        .space  2048
HookStackTop:

        .section .note.GNU-stack, "", @progbits
