function V = accumarray_smoothing (F, V, iterations, lambda, sigma)
  % V = accumarray_smoothing (F, V, iterations, lambda, sigma): palmerusk's
  % inverse-distance smoothing written with accumarray (F: faces, V: n x 3
  % vertices); a vertex in no face keeps its position.
  n = rows (V);
  E = [F(:, [1 2]); F(:, [2 3]); F(:, [3 1])];
  ends = [E(:, 1); E(:, 2)];
  used = false (n, 1);
  used(F(:)) = true;
  for s = 1:ceil (max (iterations, 0))
    w = 1 ./ (sqrt (sum ((V(E(:, 1), :) - V(E(:, 2), :)) .^ 2, 2)) + sigma);
    W = accumarray (ends, [w; w], [n 1]);
    acc = zeros (n, 3);
    for d = 1:3
      acc(:, d) = accumarray (ends, [w .* V(E(:, 2), d); w .* V(E(:, 1), d)], [n 1]);
    end
    next = V + (acc ./ W - V) * lambda;
    V(used, :) = next(used, :);
  end
end
