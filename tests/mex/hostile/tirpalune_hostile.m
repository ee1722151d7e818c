% tirpalune under hostile arguments (see hostile_pass).
X = [0 0 0.1 0.5 0.5; 0 0.05 0.2 0.5 0.6; 0.1 0 0 0.9 0.5; 0 0 0.3 0.5 0.5; 0.2 0 0 0 0; 1 1 0 0 0];
hostile_pass ('tirpalune', {{X, 2, 3, 0.1, 'eigh'}, 1
                            {uint8(255 * cat (3, X, X, 1 - X)), 2, 2}, 1});
disp PASS
