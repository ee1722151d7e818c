function [index, sqDist] = blocked_nearest (src, dest)
  % [index, sqDist] = blocked_nearest (src, dest): for each column of src the
  % nearest column of dest by brute force, a thousand queries at a time:
  % squared distances by a matrix product, then min. Rows of results.
  M = columns (src);
  index = zeros (1, M);
  sqDist = zeros (1, M);
  dd = sum (dest .^ 2, 1)';
  block = 1000;
  for first = 1:block:M
    cols = first:min (first + block - 1, M);
    q = src(:, cols);
    D = dd - 2 * (dest' * q) + sum (q .^ 2, 1);
    [sqDist(cols), index(cols)] = min (D, [], 1);
  end
end
