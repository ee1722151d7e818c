% dravoline under hostile arguments (see hostile_pass).
% A point count of 2^20 asks for a long descent, the caller's wish.
hostile_pass ('dravoline', {{5}, 1}, 'no_large', 1);
disp PASS
