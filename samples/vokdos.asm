; SPDX-License-Identifier: GPL-3.0-or-later
; vokdos: a small DOS program that stands in for the family's DOS programs.
;
; Every start is recorded beside the program, in the file of its own name with
; the extension .TXT (KD.EXE writes KD.TXT), one "key=value" line each, CR LF:
;   start
;   program=C:\VOKANDW\KD.EXE   the program's path as DOS gave it
;   cwd=C:\VOKANDW              the current drive and folder
;   tail= /demo "two words"     the command tail as the program received it
;   end
; The same lines go to the screen. Built with: nasm -f bin -o KD.EXE vokdos.asm
        bits 16
        cpu 8086

StackSize equ 512
PathSize equ 128

; The EXE header, 64 bytes, with no relocations and no new-style header.
        section header start=0 vstart=0
        db 'MZ'
        dw ImageSize % 512                    ; bytes in the last page
        dw (ImageSize + 511) / 512            ; pages in the file
        dw 0                                  ; relocations
        dw 4                                  ; header size in paragraphs
        dw (DataSize + StackSize + 15) / 16   ; paragraphs needed beyond the image
        dw (DataSize + StackSize + 15) / 16   ; and wanted
        dw 0                                  ; SS, relative to the image
        dw (BodySize + DataSize + StackSize) & ~1 ; SP, even
        dw 0                                  ; checksum
        dw Start                              ; IP
        dw 0                                  ; CS, relative to the image
        dw 0x40                               ; relocation table offset
        dw 0                                  ; overlay number
        times 0x3C - ($ - $$) db 0
        dd 0                                  ; e_lfanew: none

        section body follows=header vstart=0
Start:
        mov ax, cs
        mov ds, ax                  ; code, data and stack share one segment
        mov [Psp], es
        call FindOwnPath
        call OpenRecord
        mov si, StartLine
        call PutText
        mov si, ProgramKey
        call PutText
        mov si, OwnPath
        call PutText
        mov si, NewLine
        call PutText
        call PutCurrentFolder
        call PutTail
        mov si, EndLine
        call PutText
        mov bx, [Record]
        cmp bx, -1
        je .exit
        mov ah, 0x3E                ; close
        int 0x21
.exit:
        mov ax, 0x4C00
        int 0x21

; The program's own path, from behind the strings of its environment (DOS 3
; and later), into OwnPath.
FindOwnPath:
        push ds
        mov es, [Psp]
        mov ax, [es:0x2C]
        mov ds, ax                  ; the environment block
        xor si, si
        cmp byte [si], 0
        je .found
.string:
        lodsb
        test al, al
        jnz .string                 ; to the end of this string
        cmp byte [si], 0
        jne .string                 ; another string follows
.found:
        add si, 3                   ; the final NUL and the string count
        mov ax, cs
        mov es, ax
        mov di, OwnPath
        mov cx, PathSize - 1
.copy:
        lodsb
        test al, al
        jz .done
        stosb
        loop .copy
.done:
        mov byte [es:di], 0
        pop ds
        ret

; Opens <own path without its extension>.TXT for appending; Record is -1
; when it cannot be opened.
OpenRecord:
        mov ax, ds
        mov es, ax
        mov si, OwnPath
        mov di, RecordName
        xor bx, bx                  ; where the extension's dot is, if any
.copy:
        lodsb
        cmp al, '\'
        jne .dot
        xor bx, bx
.dot:
        cmp al, '.'
        jne .store
        mov bx, di
.store:
        stosb
        test al, al
        jnz .copy
        dec di
        test bx, bx
        jz .extension
        mov di, bx
.extension:
        mov si, RecordExtension
        mov cx, RecordExtensionSize
        rep movsb
        mov dx, RecordName
        mov ax, 0x3D01              ; open for writing
        int 0x21
        jnc .opened
        mov ah, 0x3C                ; create
        xor cx, cx
        int 0x21
        jnc .opened
        mov word [Record], -1
        ret
.opened:
        mov [Record], ax
        mov bx, ax
        mov ax, 0x4202              ; to the end
        xor cx, cx
        xor dx, dx
        int 0x21
        ret

; cwd=<drive>:\<folder>
PutCurrentFolder:
        mov si, CwdKey
        call PutText
        mov ah, 0x19                ; current drive
        int 0x21
        add al, 'A'
        mov [Folder], al
        mov word [Folder + 1], ':\'
        mov si, Folder + 3
        xor dl, dl                  ; the current drive's folder
        mov ah, 0x47
        int 0x21
        mov si, Folder
        call PutText
        mov si, NewLine
        jmp PutText

; tail=<the command tail at 80h in the PSP>
PutTail:
        mov si, TailKey
        call PutText
        push ds
        mov ds, [Psp]
        mov cl, [0x80]
        xor ch, ch
        mov dx, 0x81
        call Put
        pop ds
        mov si, NewLine
        jmp PutText

; Writes the NUL-ended text at DS:SI.
PutText:
        mov dx, si
        xor cx, cx
.length:
        lodsb
        test al, al
        jz .put
        inc cx
        jmp .length
.put:
        ; falls through into Put

; Writes CX bytes at DS:DX to the record and to the screen.
Put:
        push ds
        push dx
        push cx
        mov ax, cs
        mov ds, ax
        mov bx, [Record]
        pop cx
        pop dx
        pop ds
        cmp bx, -1
        je .screen
        mov ah, 0x40
        int 0x21
.screen:
        mov bx, 1
        mov ah, 0x40
        int 0x21
        ret

StartLine db 'start', 13, 10, 0
ProgramKey db 'program=', 0
CwdKey db 'cwd=', 0
TailKey db 'tail=', 0
EndLine db 'end'
NewLine db 13, 10, 0
RecordExtension db '.TXT', 0
RecordExtensionSize equ $ - RecordExtension
BodySize equ $ - $$
ImageSize equ 64 + BodySize

; Not in the file: memory DOS gives the program beyond its image.
        absolute BodySize
Psp resw 1
Record resw 1
OwnPath resb PathSize
RecordName resb PathSize + 4
Folder resb 3 + 64
DataEnd:
DataSize equ DataEnd - BodySize
