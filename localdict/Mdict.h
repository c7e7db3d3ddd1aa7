// MDict dictionaries: the .mdx with the articles (HTML or text) and, beside it, the .mdd (and
// .1.mdd, .2.mdd, …) with the pictures, sounds and style sheets they use. Articles come with
// their redirects (@@@LINK=) followed and the header's style-sheet markers replaced; every
// resource an article uses is extracted once into a cache folder and referred to there.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "localdict/Dictionary.h"
#include "localdict/MdictFormat.h"

namespace vostra::localdict {

// Replaces the `N` markers of an article by the style sheet's opening text of style N, closing
// each at the next marker or the article's end. The style sheet: groups of three lines, the
// style's number, its opening and its closing text.
std::string ApplyMdictStyleSheet(std::string_view article, std::string_view styleSheet);

// A resource name of an article ("img/a.png", "/img/a.png", "sound://a.mp3", "\\a.css") as the
// key of the .mdd ("\\img\\a.png"); empty when it climbs out of the root or names nothing.
std::string MdictResourceKey(std::string_view reference);

struct MdictResource {
  enum class Kind { Sound, Image, StyleSheet, Other };
  Kind kind = Kind::Other;
  std::string reference;       // as the article names it
  std::filesystem::path file;  // the local file that holds it
};

struct MdictArticle {
  std::string headword;  // the key the article was found under (after redirects)
  std::string html;      // the article, resources referred to by file:// addresses
  std::vector<MdictResource> resources;
};

class MdictBook final : public Dictionary {
 public:
  // Opens the .mdx (header and indexes) and finds its .mdd files; nullptr with the reason when
  // the .mdx is not usable. `resourceFolder`: where resources are extracted (a folder of its own
  // per .mdd version is made there); empty: resources are not extracted.
  static std::unique_ptr<MdictBook> Open(const std::filesystem::path& mdxPath,
                                         std::filesystem::path resourceFolder, std::string* error);

  DictFormat Format() const override { return DictFormat::Mdict; }
  const std::filesystem::path& Path() const override { return path_; }
  std::u16string Name() const override;
  uint64_t WordCount() const override { return mdx_->EntryCount(); }
  bool Load(std::string*) override { return true; }  // Open read what lookups need
  bool Lookup(std::string_view utf8Word, std::vector<std::u16string>& lines,
              std::string* error) override;
  bool Intact() const override;
  std::vector<std::string> Notes() const override { return notes_; }

  // The articles of the word: exact key first, then other letter cases; each article once.
  bool Articles(std::string_view utf8Word, std::vector<MdictArticle>& articles, std::string* error);
  // Every file the dictionary is made of (.mdx, .mdd files); a change to any reopens it.
  static std::vector<std::filesystem::path> Files(const std::filesystem::path& mdxPath);

 private:
  MdictBook() = default;
  bool Resolve(uint32_t entry, MdictArticle& article, std::string* error);
  void UseResources(MdictArticle& article);
  bool Extract(std::string_view key, std::filesystem::path& file);

  std::filesystem::path path_, resourceFolder_;
  std::unique_ptr<MdictFile> mdx_;
  std::vector<std::unique_ptr<MdictFile>> mdds_;
  std::vector<std::string> notes_;
};

}  // namespace vostra::localdict
