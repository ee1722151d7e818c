% lurmaspin under hostile arguments (see hostile_pass).
R = 4; C = 5; S = 3;
flat = sin (1:R*C*S);
samp = [1 1 1; 2 3 2; C - 0.5, R - 0.25, S - 0.75; 0 0 0; 9 9 9];
hostile_pass ('lurmaspin', {{flat, [R C], S, samp, -1}, 1});
disp PASS
