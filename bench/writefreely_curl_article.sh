#!/usr/bin/env bash
# The baseline of writefreely_publish_bench: the calls that publish an article with its images to a WriteFreely
# blog whose images go to the image host, made by curl. For each image: the photo upload (the file as the part
# "file" of a multipart form, the bare token as "Authorization"); then the post, its Markdown body a paragraph
# and an image line for each picture.
#   writefreely_curl_article.sh SERVER TOKEN IMAGE...
set -euo pipefail
server=$1 token=$2
shift 2
body=""
n=0
for image in "$@"; do
  n=$((n + 1))
  answer=$(curl -sS --fail -H "Authorization: $token" -H "Accept: application/json" -H "Expect:" \
    -F "file=@$image;type=image/png" "$server/api/photos/upload")
  # The address of the answer, read by bash itself (no process of its own beside curl's).
  [[ $answer =~ \"url\":\"([^\"]*)\" ]] && url=${BASH_REMATCH[1]}
  body+="Paragraph $n of the article.\\n\\n![Picture $n]($url)\\n\\n"
done
curl -sS --fail -o /dev/null -H "Authorization: Token $token" -H "Accept: application/json" \
  -H "Content-Type: application/json" --data "{\"body\":\"$body\",\"title\":\"Ten pictures\",\"rtl\":false}" \
  "$server/api/collections/race/posts"
