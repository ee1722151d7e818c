% tamberlov under hostile arguments (see hostile_pass).
% Without a display a call that asks for tamberlov's window fails at once
% instead of waiting for the window to be closed.
unsetenv ('DISPLAY');
volume = zeros (8, 8, 8);
volume(3:6, 3:5, 2:6) = 1;
hostile_pass ('tamberlov', {{volume, int32([8 8 8]), 0.5, 0}, 1});
disp PASS
