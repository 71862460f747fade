#!/usr/bin/env bash
# The baseline of wordpress_publish_bench: the REST calls that publish an article with its images, made by
# curl. For each image: the upload (the file as the request's body) and its alt text; then the post with the
# first image as its cover and every image as a block of its text.
#   wordpress_curl_article.sh SITE USER APPLICATION_PASSWORD IMAGE...
set -euo pipefail
site=$1 user=$2 password=$3
shift 3
api="$site/wp-json/wp/v2"
auth=(-u "$user:$password" -sS --fail)
blocks=""
featured=""
n=0
for image in "$@"; do
  n=$((n + 1))
  name=$(basename "$image")
  answer=$(curl "${auth[@]}" -H "Content-Type: image/png" -H "Content-Disposition: attachment; filename=\"$name\"" \
    -H "Expect:" --data-binary "@$image" "$api/media")
  # The id and the address of the answer, read by bash itself (no process of its own beside curl's).
  [[ $answer =~ \"id\":([0-9]+) ]] && id=${BASH_REMATCH[1]}
  [[ $answer =~ \"source_url\":\"([^\"]*)\" ]] && url=${BASH_REMATCH[1]//\\\//\/}
  curl "${auth[@]}" -o /dev/null -H "Content-Type: application/json" --data "{\"alt_text\":\"Picture $n\"}" \
    "$api/media/$id"
  [[ -n "$featured" ]] || featured=$id
  blocks+="<!-- wp:paragraph --><p>Paragraph $n of the article.</p><!-- /wp:paragraph -->"
  blocks+="<!-- wp:image {\\\"id\\\":$id} --><figure class=\\\"wp-block-image\\\"><img src=\\\"$url\\\" alt=\\\"Picture $n\\\" class=\\\"wp-image-$id\\\"/></figure><!-- /wp:image -->"
done
curl "${auth[@]}" -o /dev/null -H "Content-Type: application/json" \
  --data "{\"title\":\"Ten pictures\",\"status\":\"publish\",\"featured_media\":$featured,\"content\":\"$blocks\"}" \
  "$api/posts"
