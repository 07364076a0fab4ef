" Cadenzor scores. The score is read one character at a time, upper and lower
" case alike, and every command takes its arguments right after its letter,
" so each argument is the next group of the item before it.
if exists('b:current_syntax')
  finish
endif
let s:cpo_save = &cpo
set cpo&vim

syn case ignore

" Every letter and digit is a note, a duration or a command; any character
" that nothing below claims is refused by the compiler. Where several items
" match at one place the last defined wins, so this one comes first.
syn match cadenzorError /\S/

" A note: an optional direction, a scale step, an accidental of one or two
" signs, an articulation. G, step 16, exists only counting up.
syn match cadenzorNote /[+-]\=[0-9a-g]/ nextgroup=cadenzorAccidental,cadenzorArticulation
syn match cadenzorError /-g/
syn match cadenzorAccidental /[#%&]\{1,2}/ contained nextgroup=cadenzorArticulation
syn match cadenzorArticulation /['",;]/ contained
syn match cadenzorRest /\$/ nextgroup=cadenzorArticulation
syn match cadenzorMode /[*@_]/

" A duration with its triplet : and dots. W. (288) and W:.. (272) pass the
" 255 units a duration may have.
syn match cadenzorDuration /[whqistx]:\=\.*/
syn match cadenzorError /w\%(\.\+\|:\.\.\+\)/

" Commands, and the character the compiler refuses where an argument belongs.
syn match cadenzorBadArgument /\S/ contained
syn match cadenzorDigit /\x/ contained

syn match cadenzorCommand /v/ nextgroup=cadenzorVoiceNumber,cadenzorBadArgument
syn match cadenzorVoiceNumber /[1-5]/ contained

syn match cadenzorCommand /k/ nextgroup=cadenzorKeyCount,cadenzorBadArgument
syn match cadenzorKeyCount /[0-7]/ contained nextgroup=cadenzorKeySign,cadenzorBadArgument
syn match cadenzorKeySign /[#&]/ contained

" U without a sign shifts down, like U-.
syn match cadenzorCommand /u/ nextgroup=cadenzorShiftSign,cadenzorDigit,cadenzorBadArgument
syn match cadenzorShiftSign /[+-]/ contained nextgroup=cadenzorDigit,cadenzorBadArgument

syn match cadenzorCommand /[lo<>]/ nextgroup=cadenzorDigit,cadenzorBadArgument

syn match cadenzorCommand /y/ nextgroup=cadenzorInstrument,cadenzorBadArgument
syn match cadenzorInstrument /[a-e]/ contained

syn match cadenzorCommand /z/ nextgroup=cadenzorMapRow,cadenzorBadArgument
syn match cadenzorMapRow /\d/ contained

" J letter, then R or S with eight values and a level, or T with the decay.
syn match cadenzorCommand /j/ nextgroup=cadenzorDefined,cadenzorBadArgument
syn match cadenzorDefined /[a-e]/ contained nextgroup=cadenzorDefinition,cadenzorBadArgument
syn match cadenzorDefinition /[rs]\x\{,9}\|t\x\=/ contained

syn match cadenzorCommand /n/ nextgroup=cadenzorMultiplier,cadenzorBadArgument
syn match cadenzorMultiplier /[hqist]/ contained

" The tempo is the value halved: 00 and 01 would make it 0.
syn match cadenzorCommand /=/ nextgroup=cadenzorTempo,cadenzorBadTempo
syn match cadenzorTempo /\x\x/ contained
syn match cadenzorBadTempo /0[01]\|\x\=[^[:space:][:xdigit:]]/ contained

" The word after M, up to a space, tab or line end, is ignored: even a / in
" it starts no comment.
syn match cadenzorBar /m/ nextgroup=cadenzorBarWord
syn match cadenzorBarWord /[^ \t]\+/ contained

" P takes two hex digits or a space, tab or line end (an anonymous part); R00
" names no part, since anonymous parts cannot be replayed. A line break
" between the two digits is passed over, as inside any command.
syn match cadenzorPart /p/ nextgroup=cadenzorPartId,cadenzorBadArgument
syn match cadenzorReplay /r/ nextgroup=cadenzorPartId,cadenzorNoPart,cadenzorBadArgument
syn match cadenzorPartId /\x\n\=\x/ contained
syn match cadenzorNoPart /00/ contained

syn match cadenzorRepeat /(/
syn match cadenzorRepeat /)/ nextgroup=cadenzorDigit,cadenzorBadArgument

syn match cadenzorComment +/.*+ contains=cadenzorTodo,@Spell
syn keyword cadenzorTodo TODO FIXME XXX contained

hi def link cadenzorError        Error
hi def link cadenzorBadArgument  Error
hi def link cadenzorBadTempo     Error
hi def link cadenzorNoPart       Error
hi def link cadenzorNote         Constant
hi def link cadenzorAccidental   SpecialChar
hi def link cadenzorArticulation Delimiter
hi def link cadenzorRest         Special
hi def link cadenzorMode         Operator
hi def link cadenzorDuration     Type
hi def link cadenzorCommand      Statement
hi def link cadenzorDigit        Number
hi def link cadenzorVoiceNumber  Number
hi def link cadenzorKeyCount     Number
hi def link cadenzorKeySign      Number
hi def link cadenzorShiftSign    Number
hi def link cadenzorInstrument   Number
hi def link cadenzorDefined      Number
hi def link cadenzorMapRow       Number
hi def link cadenzorDefinition   Number
hi def link cadenzorMultiplier   Number
hi def link cadenzorTempo        Number
hi def link cadenzorBar          Keyword
hi def link cadenzorBarWord      Label
hi def link cadenzorPart         PreProc
hi def link cadenzorReplay       PreProc
hi def link cadenzorPartId       Function
hi def link cadenzorRepeat       Repeat
hi def link cadenzorComment      Comment
hi def link cadenzorTodo         Todo

let b:current_syntax = 'cadenzor'

let &cpo = s:cpo_save
unlet s:cpo_save
